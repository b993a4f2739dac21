#pragma once

namespace planets {

// Hermite step from 0 at e0 to 1 at e1. The ratio is clamped with comparisons
// so that a NaN ratio (a degenerate or NaN input) gives 0, not NaN.
inline double smoothstep(double e0, double e1, double x) {
  double t = (x - e0) / (e1 - e0);
  t = t > 0 ? (t < 1 ? t : 1) : 0;
  return t * t * (3 - 2 * t);
}

}  // namespace planets
