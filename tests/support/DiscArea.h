#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace planets::test_support {

// Exact area of the unit disc inside the rectangle [x0, x1] x [y0, y1]:
// between the points where the outline meets a side or turns, the covered
// height is a fixed combination of the sides and the half-chord
// s(x) = sqrt(1 - x^2), whose integral is known in closed form.
inline double discArea(double x0, double x1, double y0, double y1) {
  const auto chord = [](double x) { return std::sqrt(std::max(1 - x * x, 0.0)); };
  const auto chordIntegral = [&](double x) {
    const double c = std::clamp(x, -1.0, 1.0);
    return 0.5 * (c * chord(c) + std::asin(c));
  };
  std::vector<double> cuts{x0, x1, -1, 1};
  for (const double side : {y0, y1}) {
    if (std::fabs(side) < 1) {
      cuts.push_back(chord(side));
      cuts.push_back(-chord(side));
    }
  }
  std::sort(cuts.begin(), cuts.end());
  double area = 0;
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    const double a = std::max(cuts[k], x0), b = std::min(cuts[k + 1], x1);
    if (!(b > a)) continue;
    const double mid = (a + b) / 2;
    if (std::fabs(mid) >= 1) continue;
    const double s = chord(mid);
    if (std::min(y1, s) <= std::max(y0, -s)) continue;
    const double curve = chordIntegral(b) - chordIntegral(a);
    const double top = y1 < s ? y1 * (b - a) : curve;
    const double bottom = y0 > -s ? y0 * (b - a) : -curve;
    area += top - bottom;
  }
  return area;
}

}  // namespace planets::test_support
