#include "render/surface/EarthLand.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "render/Pyramid.h"

namespace planets {
namespace {

// Eleven equirectangular levels, 2048 x 1024 bytes down to 2 x 1, row 0 at
// the north, column 0 at longitude -180 degrees, texel centres at
// half-integers; each level the 2 x 2 average of the one above it.
constexpr int finestWidth = 2048;
constexpr int finestHeight = 1024;
constexpr int coarsestLevel = 10;
constexpr std::size_t imageBytes = 2'796'202;

constexpr std::size_t levelStart(int k) {
  const std::size_t texels = std::size_t(finestWidth >> k) * std::size_t(finestHeight >> k);
  return (4 * std::size_t(finestWidth) * finestHeight - 4 * texels) / 3;
}
static_assert(levelStart(1) == 2'097'152 && levelStart(coarsestLevel) == imageBytes - 2);

std::vector<std::uint8_t> decodeLandImage() {
  std::vector<std::uint8_t> pixels;
  pixels.reserve(imageBytes);
  for (const std::uint16_t run : earthLandRuns()) {
    const std::size_t count = std::size_t(run >> 8) + 1;
    if (count > imageBytes - pixels.size())
      throw std::logic_error("Earth land table overruns its image");
    pixels.insert(pixels.end(), count, std::uint8_t(run & 0xff));
  }
  if (pixels.size() != imageBytes)
    throw std::logic_error("Earth land table falls short of its image");
  return pixels;
}

double lookup(const std::vector<std::uint8_t>& pixels, int k, double u, double v) {
  const int w = finestWidth >> k;
  const int h = finestHeight >> k;
  const std::uint8_t* level = pixels.data() + levelStart(k);
  const double y = std::clamp(h * v - 0.5, 0.0, h - 1.0);
  const int r0 = int(y);
  const double fy = y - r0;
  const int r1 = std::min(r0 + 1, h - 1);
  const double x = w * u - 0.5;
  const double xFloor = std::floor(x);
  const double fx = x - xFloor;
  // Columns wrap around the date line; floor(x) is -1 at the western edge.
  const int c0 = wrapColumn(int(xFloor), w);
  const int c1 = wrapColumn(int(xFloor) + 1, w);
  const auto at = [&](int r, int c) { return double(level[std::size_t(r) * w + c]); };
  const double north = (1 - fx) * at(r0, c0) + fx * at(r0, c1);
  const double south = (1 - fx) * at(r1, c0) + fx * at(r1, c1);
  return ((1 - fy) * north + fy * south) / 255;
}

}  // namespace

double earthLand(V p, double footprint) {
  // Decoded once per process; concurrent first callers wait for one decoder,
  // and a failed decode is tried again by the next call.
  static const std::vector<std::uint8_t> pixels = decodeLandImage();

  const double lambda = std::atan2(p.x, p.z);
  const double phi = std::asin(std::clamp(p.y, -1.0, 1.0));
  if (std::isnan(lambda) || std::isnan(phi)) return 0;
  const double u = lambda / (2 * std::numbers::pi) + 0.5;
  const double v = 0.5 - phi / std::numbers::pi;

  // Written so that a NaN footprint, like one of 0 or less, reads the finest level.
  const double texels =
      finestWidth * footprint / (2 * std::numbers::pi * std::max(std::cos(phi), 0.08));
  const double lod = std::clamp(std::log2(texels > 1 ? texels : 1.0), 0.0, double(coarsestLevel));
  const int k = int(lod);
  const double f = lod - k;
  const double land = lookup(pixels, k, u, v);
  // A footprint on one level's own scale, as at the finest and the coarsest
  // level, reads that level alone: the blend would add 0 to it.
  if (f == 0) return land;
  return (1 - f) * land + f * lookup(pixels, k + 1, u, v);
}

}  // namespace planets
