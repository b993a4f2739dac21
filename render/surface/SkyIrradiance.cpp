#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/BoundedParallel.h"
#include "render/Renderer.h"
#include "render/surface/SolarGrid.h"

namespace planets {
namespace {

// Directions of a cosine-weighted hemisphere about a normal, on a
// golden-angle spiral: the normal's share and the two tangents' shares.
struct SpiralDirection {
  double normal;
  double bitangent;
  double tangent;
};

std::vector<SpiralDirection> cosineSpiral(int count) {
  std::vector<SpiralDirection> spiral(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    const double r = std::sqrt((k + 0.5) / count);
    const double phi = 2.399963229728653 * k;
    spiral[static_cast<std::size_t>(k)] = {std::sqrt(1 - r * r), r * std::sin(phi),
                                           r * std::cos(phi)};
  }
  return spiral;
}

}  // namespace

// Sky light depends only on where a point lies relative to the sun, so each
// cell of a solar grid holds the mean radiance of cosine-weighted rays
// leaving the ground along its direction, through the air and the clouds.
void Renderer::prepareSkyIrradiance() {
  const Settings& s = settings;
  if (!(s.surfaceSkyLight > 0) || s.kind == 1 || !(s.clouds > 0 || s.atmosphere > 0) ||
      !(s.intensity > 0)) {
    return;
  }
  const int W = solar_grid::columnsFor(0.16 * radiusPixels, 20, 80);
  const int H = solar_grid::rowsFor(W);
  skyColumns = W;
  skyRows = H;
  skyGrid.assign(static_cast<std::size_t>(W) * H, V{});

  const int rays = s.quality == 0 ? 6 : (s.quality == 1 ? 16 : 32);
  const std::vector<SpiralDirection> spiral = cosineSpiral(rays);

  // One cell a work item: the grid has too few rows to share among the
  // workers, and a day-side cell costs several night-side ones.
  foundation::boundedParallel(
      static_cast<std::uint64_t>(W) * H, 1, progress,
      [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& stop) {
        for (std::uint64_t cell = begin; cell < end; ++cell) {
          if (stop.load()) return;
          const int row = static_cast<int>(cell / W);
          const int i = static_cast<int>(cell % W);
          const bool pole = row == 0 || row == H - 1;
          const V n = solar_grid::fromSunFrame(solar_grid::cellDirection(i, row, W, H), sunFrameX,
                                               sunDirection, sunFrameZ);
          // One tangent frame for every column of a pole row, so that the
          // row holds one value.
          const double lon = pole ? 0 : solar_grid::columnLongitude(i, W);
          const V T = std::cos(lon) * sunFrameX - std::sin(lon) * sunFrameZ;
          const V B = cross(n, T);
          const V origin = 1.0000001 * n;
          V sum;
          for (const SpiralDirection& d : spiral) {
            sum += reflectedSky(origin, d.normal * n + d.bitangent * B + d.tangent * T);
          }
          skyGrid[cell] = sum * (1.0 / rays);
        }
      });
}

V Renderer::skyDiffuse(V n) const {
  if (skyGrid.empty()) return {};
  const solar_grid::Coordinates at = solar_grid::coordinates(
      solar_grid::toSunFrame(n, sunFrameX, sunDirection, sunFrameZ), skyColumns, skyRows);
  return solar_grid::reconstruct(skyGrid, skyColumns, skyRows, at, 0);
}

}  // namespace planets
