#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/Renderer.h"

namespace planets {

// The fraction of a uniform sun disc above the local horizon of p, the
// horizon dipping below the horizontal as p rises above the ground.
V Renderer::sunTransmission(V p, V sun) const {
  const double r = length(p);
  const double h = std::asin(std::clamp(dot(p, sun) / r, -1.0, 1.0));
  const double dip = std::acos(std::min(1 / r, 1.0));
  const double t = (h + dip) / (settings.sunDiameter * std::numbers::pi / 360);
  if (t <= -1) return {};
  if (t >= 1) return {1, 1, 1};
  const double f = (t * std::sqrt(std::max(1 - t * t, 0.0)) + std::acos(-t)) / std::numbers::pi;
  return {f, f, f};
}

V Renderer::sunTransmission(V p) const { return sunTransmission(p, sunDirection); }

}  // namespace planets
