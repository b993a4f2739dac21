#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "foundation/BoundedParallel.h"
#include "render/Pyramid.h"
#include "render/Renderer.h"
#include "render/Smoothstep.h"

namespace planets {
namespace {

constexpr double pi = std::numbers::pi;
constexpr double twoRootThree = 3.4641016151377544;

}  // namespace

// The clouds' soft sun shadow on the ground, one texel per column of the
// density volume. Only texels the sun can reach (with a margin of about a
// degree past the terminator) are marched; the night side keeps 1.
void Renderer::prepareCloudShadows() {
  const Settings& s = settings;
  if (s.quality == 0 || !densityVolume || !(s.intensity > 0)) return;
  const int W = volumeColumns;
  const int rows = W / 2 + 1;
  const V L = sunDirection;

  std::vector<double> sinLongitude(W);
  std::vector<double> cosLongitude(W);
  for (int c = 0; c < W; ++c) {
    const double longitude = (static_cast<double>(c) / W - 0.5) * 2 * pi;
    sinLongitude[c] = std::sin(longitude);
    cosLongitude[c] = std::cos(longitude);
  }

  // Work items of 256 texels (the volume's width is a power of two): a row
  // costs anything from nothing on the night side to a full row of marches,
  // too coarse a unit to keep every worker busy to the end.
  const int span = std::min(W, 256);
  const int spansPerRow = W / span;
  auto map = std::make_shared<std::vector<float>>(static_cast<std::size_t>(W) * rows, 1.0f);
  float* out = map->data();
  foundation::boundedParallel(
      static_cast<std::uint64_t>(rows) * spansPerRow, 1, progress,
      [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& stop) {
        for (std::uint64_t item = begin; item < end; ++item) {
          if (stop) return;
          const int a = static_cast<int>(item / spansPerRow);
          const int first = static_cast<int>(item % spansPerRow) * span;
          const double latitude = (static_cast<double>(a) / (rows - 1) - 0.5) * pi;
          const double sinLatitude = std::sin(latitude);
          const double cosLatitude = std::cos(latitude);
          for (int c = first; c < first + span; ++c) {
            V d{sinLongitude[c] * cosLatitude, sinLatitude, cosLongitude[c] * cosLatitude};
            if (a == 0) d = {0, -1, 0};
            if (a == rows - 1) d = {0, 1, 0};
            const V g = toWorld(fromWeather(d));
            if (dot(g, L) > -0.02) {
              out[static_cast<std::size_t>(a) * W + c] = static_cast<float>(cloudShadow(g));
            }
          }
        }
      });
  cloudShadowPyramid = makePyramid(std::move(map), W, 1);
}

// Two taps spread east and west widen the filter along the parallel, where
// a level's texels are narrower on the ground than in latitude.
double Renderer::filteredCloudShadow(V p, double sampleFootprint) const {
  if (!cloudShadowPyramid) return cloudShadow(p);
  const double f = sampleFootprint;
  const V w = toWeather(toLocal(p));
  const V d = w / std::max(length(w), 1e-12);
  const double m = std::hypot(d.x, d.z);
  const double mm = std::max(m, 0.2);
  const double level = 0.65 * f * mm;
  const double width = cloudShadowPyramid->width;
  // Opens once the footprint exceeds half a texel in longitude, closes
  // within one footprint of the pole, grows with the sine of the latitude.
  const double spread = smoothstep(0, 1, width * f / (2 * pi * mm) - 0.5) *
                        smoothstep(0, 1, m / std::max(f, 1e-8)) *
                        std::sqrt(std::max(1 - mm * mm, 0.0)) * f / twoRootThree;
  if (spread < 1e-10 || m < 1e-8) return samplePyramid(*cloudShadowPyramid, d, 0, level);
  const V east = V{d.z, 0, -d.x} / m;
  return (samplePyramid(*cloudShadowPyramid, d + spread * east, 0, level) +
          samplePyramid(*cloudShadowPyramid, d - spread * east, 0, level)) /
         2;
}

// Density read at the pyramid level that matches the footprint, so that a
// coarse march sees pre-averaged cloud; the outermost layers are never read.
double Renderer::filteredCloudDensity(V p, double sampleFootprint) const {
  if (!densityPyramid) return cloudVolumeDensity(p);
  const double u = ((length(p) - 1) / settings.cloudHeight - 0.16) / 1.34 * (volumeLayers - 1);
  if (!(u > 0 && u < volumeLayers - 1)) return 0;
  return samplePyramid(*densityPyramid, toWeather(p), u, sampleFootprint);
}

}  // namespace planets
