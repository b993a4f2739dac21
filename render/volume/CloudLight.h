#pragma once

#include <cmath>
#include <cstddef>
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

// An internal hook on the light pass's recording of ray steps, for tests and
// benchmarks: passes run on a thread while a probe is installed there hold
// at most the probe's budget in recorded steps and report what they held.
namespace cloud_light_recording {

// The bytes a pass may hold in recorded steps at any moment.
std::size_t defaultBudget();

struct Probe {
  std::size_t budget = defaultBudget();
  // What the last pass did: the most bytes it held at once, its work items
  // and how many of them kept their whole steps or only the steps' weights.
  std::size_t peakBytes = 0;
  int items = 0;
  int itemsKeepingSteps = 0;
  int itemsKeepingWeights = 0;
};

class ScopedProbe {
 public:
  explicit ScopedProbe(Probe& probe);
  ScopedProbe(const ScopedProbe&) = delete;
  ScopedProbe& operator=(const ScopedProbe&) = delete;
  ~ScopedProbe();

 private:
  Probe* previous;
};

}  // namespace cloud_light_recording

}  // namespace planets
