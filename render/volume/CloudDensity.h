#pragma once

#include <cstdint>

#include "render/Renderer.h"
#include "render/volume/Weather.h"

namespace planets {

// Renderer::cloudDensityRaw with its per-render terms formed once, for a run
// of evaluations on one thread (a fill of the density volume): the same
// values, bit for bit. Each instance remembers its last weather look-ups, so
// it must not be shared between threads.
class CloudDensityField {
 public:
  explicit CloudDensityField(const Renderer& renderer);

  double operator()(V p);

 private:
  const Settings& settings_;
  double footprint_;
  std::uint32_t seed_;
  bool storms_;
  V evolution_;
  WeatherLookup overhead_;
  WeatherLookup sheared_;
};

}  // namespace planets
