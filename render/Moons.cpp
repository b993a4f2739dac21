#include "render/Moons.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/Renderer.h"

namespace planets {

double sphereVisibility(V p, V d, V centre, double radius, double sunRadius) {
  const V v = centre - p;
  const double D = length(v);
  if (radius >= D) return 0;
  const double t = dot(v, d);
  const double tp = std::max(t, 0.0);
  const double cone = D * sunRadius + radius;
  if (dot(v, v) - tp * tp > cone * cone + 1e-12 * D * D) return 1;

  const double s = sunRadius;
  const double theta = std::acos(std::clamp(t / D, -1.0, 1.0));
  const double ratio = radius / D;
  const double alpha = std::asin(ratio >= 0 ? std::min(ratio, 1.0) : 0);
  if (theta >= alpha + s) return 1;
  if (alpha >= theta + s) return 0;
  if (s >= alpha + theta) return std::max(0.0, 1 - alpha * alpha / (s * s));

  const double delta = std::max(theta, 1e-15);
  const double phiS =
      std::acos(std::clamp((delta * delta + s * s - alpha * alpha) / (2 * delta * s), -1.0, 1.0));
  const double phiA = std::acos(
      std::clamp((delta * delta + alpha * alpha - s * s) / (2 * delta * alpha), -1.0, 1.0));
  const double overlap =
      s * s * phiS + alpha * alpha * phiA -
      0.5 * std::sqrt(std::max(0.0, (-delta + s + alpha) * (delta + s - alpha) *
                                        (delta - s + alpha) * (delta + s + alpha)));
  const double visible = 1 - overlap / (std::numbers::pi * s * s);
  return visible >= 0 ? std::min(visible, 1.0) : 0;
}

// Without moons nothing eclipses the sun or blocks a ray towards it.
double Renderer::moonVisibility(V, V, int) const { return 1; }

double Renderer::moonRayVisibility(V, V, int) const { return 1; }

}  // namespace planets
