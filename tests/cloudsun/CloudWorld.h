#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "render/Renderer.h"
#include "render/volume/DensityOccupancy.h"
#include "scene/Settings.h"
#include "tests/support/TestWorlds.h"

namespace planets::cloud_test {

// Cloud density of a voxel from its unit weather-frame direction and its
// altitude in cloud heights (0.16 at the base layer, 1.5 at the top).
using Density = std::function<double(V direction, double altitude)>;

// A 64 x 33 grid of K layers, the smallest the density volume builds.
constexpr int columns = 64;
constexpr int rows = columns / 2 + 1;

// Hands the renderer a density volume of the given width (a power of two)
// and layer count in the volume's layout, exactly the given density, with
// its pyramid and occupancy.
inline void setDensityVolume(Renderer& r, const Density& density, int width, int layers) {
  const int height = width / 2 + 1;
  auto volume = std::make_shared<std::vector<float>>(static_cast<std::size_t>(width) * height *
                                                     layers);
  double largest = 0;
  for (int j = 0; j < layers; ++j) {
    const double altitude = 0.16 + 1.34 * j / (layers - 1);
    for (int a = 0; a < height; ++a) {
      const double phi = (static_cast<double>(a) / (height - 1) - 0.5) * std::numbers::pi;
      for (int i = 0; i < width; ++i) {
        const double lambda = (static_cast<double>(i) / width - 0.5) * 2 * std::numbers::pi;
        V d{std::sin(lambda) * std::cos(phi), std::sin(phi), std::cos(lambda) * std::cos(phi)};
        if (a == 0) d = {0, -1, 0};
        if (a == height - 1) d = {0, 1, 0};
        const float v = static_cast<float>(density(d, altitude));
        (*volume)[(static_cast<std::size_t>(j) * height + a) * width + i] = v;
        largest = std::max(largest, static_cast<double>(v));
      }
    }
  }
  r.volumeColumns = width;
  r.volumeRows = height;
  r.volumeLayers = layers;
  r.densityVolume = volume;
  r.densityPyramid = r.makePyramid(volume, width, layers);
  r.densityOccupancy =
      DensityOccupancy::build(*volume, width, height, layers, test_support::noProgress());
  r.maxCloudDensity = 1.000001 * largest;
}

// An airless rocky world whose clouds are exactly the given density: the
// renderer is built without clouds (so no cloud pass runs), then its clouds
// are switched on and it is handed a density volume, its pyramid and its
// occupancy in the volume's layout, and the cloud-sun and shadow passes run
// on that. Quality and sun come from the settings.
inline std::unique_ptr<Renderer> cloudWorld(Settings s, const Density& density, int layers = 28,
                                           double clouds = 0.5) {
  s.clouds = 0;
  auto renderer = test_support::makeRenderer(s, test_support::frameOfSize(64, 64));
  Renderer& r = *renderer;
  r.settings.clouds = clouds;
  setDensityVolume(r, density, columns, layers);
  r.prepareCloudSun();
  r.prepareCloudShadows();
  return renderer;
}

inline Density uniform(double value) {
  return [value](V, double) { return value; };
}

// A grey, bare, airless rocky world lit from the given phase and light angle.
inline Settings litWorld(double phase, double lightAngle = 0, double quality = 1) {
  Settings s = test_support::bareWorld();
  s.sea = 0;
  s.relief = 0;
  s.phase = phase;
  s.lightAngle = lightAngle;
  s.quality = quality;
  return s;
}

// A unit world direction whose sine of the sun's elevation is `sine`, turned
// from the sun about the sun frame's first axis.
inline V atSunElevation(const Renderer& r, double sine) {
  return sine * r.sunDirection + std::sqrt(1 - sine * sine) * r.sunFrameX;
}

// The cloud extinction per planet radius of a unit density.
inline double extinction(const Settings& s) { return 8 * s.cloudDepth / (1.34 * s.cloudHeight); }

}  // namespace planets::cloud_test
