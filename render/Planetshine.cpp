#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

#include "foundation/BoundedParallel.h"
#include "render/Moons.h"
#include "render/Renderer.h"
#include "render/Smoothstep.h"

namespace planets {
namespace {

constexpr double pi = std::numbers::pi;
constexpr int patchCount = 384;
// The area of one patch of the unit sphere, 4 pi / 384.
constexpr double patchArea = 0.032724923474893676;
// A patch lights a point no more strongly than a disc of its own area would:
// the squared distance is held at no less than the disc's squared radius.
// Patches farther than about 0.1 planet radii are untouched by this.
constexpr double nearestSquaredDistance = patchArea / pi;
constexpr int gridColumns = 64;
constexpr int gridRows = 33;

}  // namespace

// The planet's sunlit (and glowing) face, seen as 384 patches spread evenly
// over the sphere, integrated onto a lat-long grid of irradiance per moon,
// indexed by the moon's world-frame normal. Patches and grid rows are work
// items of their own, and every cell sums its patches in index order, so the
// grid is the same on any pool.
void Renderer::preparePlanetshine() {
  const Settings& s = settings;
  if (activeMoons == 0 || !(s.planetshine > 0) || !(s.intensity > 0 || s.emission > 0)) return;

  struct Patch {
    V position;
    V radiance;
  };
  const V L = sunDirection;
  const double sunRadius = s.sunDiameter * pi / 360;
  const V light = fromRgb(s.lightColor);
  const V emission = fromRgb(s.emissionColor);

  std::vector<Patch> patches(patchCount);
  foundation::boundedParallel(
      patchCount, 8, progress,
      [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& stop) {
        for (std::uint64_t index = begin; index < end; ++index) {
          if (stop) return;
          const int i = static_cast<int>(index);
          const double z = 1 - 2 * (i + 0.5) / patchCount;
          const double r = std::sqrt(1 - z * z);
          const double azimuth = 2.399963229728653 * i;
          const V p{r * std::cos(azimuth), r * std::sin(azimuth), z};
          const V local = toLocal(p);

          double elevationHere = 0;
          double water = 0;
          const V albedo = materialAt(local, elevationHere, water, 0.04);
          // Cloud cover from the optical depth of the column straight up.
          const double cover = s.clouds > 0 ? 1 - std::exp(-cloudSunDepth(p, 12, p)) : 0;
          const V cloud = cloudAlbedo(local);
          const V reflect = (0.82 * cover * cloud + (1 - cover) * (1 - 0.78 * water) * albedo) *
                            light * sunTransmission(p);

          double eclipse = 1;
          for (int j = 0; j < activeMoons; ++j) {
            eclipse *= sphereVisibility(p, L, moons[j].centre, moons[j].radius, sunRadius);
          }
          V radiance = reflect * std::max(dot(L, p), 0.0) * s.intensity * ringShadow(p) * eclipse;
          if (s.kind == 3 && s.emission > 0) {
            radiance += s.emission * smoothstep(0.4, 0.6, fbm(4 * local, 4, 0)) *
                        (1 - smoothstep(0.008, 0.035, std::fabs(fbm(9 * local, 6, 0) - 0.5))) *
                        emission;
          }
          patches[index] = {p, radiance};
        }
      });

  for (int k = 0; k < activeMoons; ++k) {
    moons[k].planetshineGrid.assign(static_cast<std::size_t>(gridColumns) * gridRows, V{});
  }
  foundation::boundedParallel(
      static_cast<std::uint64_t>(activeMoons) * gridRows, 1, progress,
      [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& stop) {
        for (std::uint64_t item = begin; item < end; ++item) {
          if (stop) return;
          MoonBody& moon = moons[item / gridRows];
          const int row = static_cast<int>(item % gridRows);
          const double lat = (static_cast<double>(row) / (gridRows - 1) - 0.5) * pi;
          for (int column = 0; column < gridColumns; ++column) {
            const double lon = (static_cast<double>(column) / gridColumns - 0.5) * 2 * pi;
            V n{std::sin(lon) * std::cos(lat), std::sin(lat), std::cos(lon) * std::cos(lat)};
            if (row == 0) n = {0, -1, 0};
            if (row == gridRows - 1) n = {0, 1, 0};
            const V X = moon.centre + moon.radius * n;
            V E;
            for (const Patch& patch : patches) {
              const V d = patch.position - X;
              const double d2 = dot(d, d);
              const V dHat = d / std::sqrt(d2);
              const double w = std::max(-dot(patch.position, dHat), 0.0) *
                               std::max(dot(dHat, n), 0.0) * patchArea /
                               std::max(d2, nearestSquaredDistance);
              E += w * patch.radiance;
            }
            moon.planetshineGrid[static_cast<std::size_t>(row) * gridColumns + column] = E;
          }
        }
      });
}

V Renderer::planetIrradiance(int k, V n) const {
  const std::vector<V>& grid = moons[k].planetshineGrid;
  if (grid.empty()) return {};
  const double x = (std::atan2(n.x, n.z) / (2 * pi) + 0.5) * gridColumns;
  const double y = (std::asin(std::clamp(n.y, -1.0, 1.0)) / pi + 0.5) * (gridRows - 1);
  const int r = std::min(static_cast<int>(std::floor(y)), gridRows - 2);
  const double fy = y - r;
  const double column = std::floor(x);
  const double fx = x - column;
  const int c0 = static_cast<int>(column) & (gridColumns - 1);
  const int c1 = (static_cast<int>(column) + 1) & (gridColumns - 1);
  const auto at = [&](int row, int c) {
    return grid[static_cast<std::size_t>(row) * gridColumns + c];
  };
  return (1 - fy) * ((1 - fx) * at(r, c0) + fx * at(r, c1)) +
         fy * ((1 - fx) * at(r + 1, c0) + fx * at(r + 1, c1));
}

}  // namespace planets
