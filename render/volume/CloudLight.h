#pragma once

#include <cmath>
#include <numbers>
#include <vector>

#include "scene/Vector.h"

namespace planets {

// The clouds' two-lobe phase function, normalised over the sphere: a
// Henyey-Greenstein forward lobe (g = 0.76) weighted 0.8 and a backward lobe
// (g = -0.35) weighted 0.2, at the cosine c (in [-1, 1]) between the
// sunlight's direction of travel and the scattered light's.
inline double cloudPhase(double c) {
  constexpr double fourPi = 4 * std::numbers::pi;
  const double forward = 0.4224 / (fourPi * std::pow(1.5776 - 1.52 * c, 1.5));
  const double backward = 0.8775000000000001 / (fourPi * std::pow(1.1225 + 0.7 * c, 1.5));
  return 0.8 * forward + 0.2 * backward;
}

// The cloud phase weights of a set of unit directions about an axis (the sun
// direction), scaled to sum to exactly count/(4 pi), so that a set of any
// size scatters the light it gathers without gain or loss. The cosine is
// taken between the axis and each direction; a direction towards the sun
// gathers forward-scattered light.
std::vector<double> normalizedCloudPhase(const std::vector<V>& directions, V axis);

}  // namespace planets
