/*
 * Builds a chain of ever coarser copies of a lat-long grid and reads it at a direction, at the
 * coarseness that suits the sample's footprint. Building checks the caller's level 0, shares it,
 * and then filters each level from the one before it, so levels form in order while the rows
 * within a level run in parallel. Reading turns the footprint into a fractional level and blends
 * the two levels around it, each interpolated between texels and, if there are several, layers.
 * Building and reading both rely on power-of-two widths and on a row at each pole.
 */
#include "render/Pyramid.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <stdexcept>

#include "foundation/BoundedParallel.h"
#include "render/QuickFloor.h"

namespace planets {

namespace {

// Bilinear (trilinear with layers) look-up of one level at a direction's
// longitude and latitude (radians).
double lookupLevel(const std::vector<float>& texels, int w, int layers, double longitude,
                   double latitude, double layer) {
  const double pi = std::numbers::pi;
  const int half = w / 2;
  const int rows = half + 1;

  // Longitude -pi gives 0 and +pi gives w, which the mask below turns back into column 0, so the
  // seam is continuous.
  const double x = (longitude / (2 * pi) + 0.5) * w;
  const double floorX = quickFloor(x);
  // Every level's width is a power of two: wrapping a column is a mask.
  const int c0 = static_cast<int>(floorX) & (w - 1);
  const int c1 = (c0 + 1) & (w - 1);
  const double fx = x - floorX;

  const double y = (latitude / pi + 0.5) * half;
  // At the north pole y equals half, so the row is held one lower to keep r0 + 1 inside the grid.
  // With w = 16, y = 8 gives r0 = 7 and fy = 1, which reads row 8 alone.
  const int r0 = std::min(static_cast<int>(quickFloor(y)), half - 1);
  const double fy = y - r0;

  int k0 = 0;
  int k1 = 0;
  double fz = 0;
  // A single layer must skip this block, since layers - 2 would be -1. Otherwise layers outside
  // the range read the nearest end layer.
  if (layers > 1) {
    const double z = std::clamp(layer, 0.0, static_cast<double>(layers - 1));
    k0 = std::min(static_cast<int>(quickFloor(z)), layers - 2);
    k1 = k0 + 1;
    fz = z - k0;
  }

  const auto at = [&](int k, int r, int c) {
    return static_cast<double>(texels[(static_cast<std::size_t>(k) * rows + r) * w + c]);
  };
  const auto plane = [&](int k) {
    return (1 - fx) * (1 - fy) * at(k, r0, c0) + fx * (1 - fy) * at(k, r0, c1) +
           (1 - fx) * fy * at(k, r0 + 1, c0) + fx * fy * at(k, r0 + 1, c1);
  };
  if (layers == 1) return plane(0);
  return (1 - fz) * plane(k0) + fz * plane(k1);
}

// Clearing the lowest set bit leaves 0 only for a power of two: 48 & 47 is 32, so 48 fails. Zero
// would pass that test, hence n > 0.
bool isPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

}  // namespace

std::shared_ptr<const Renderer::Pyramid> Renderer::makePyramid(
    std::shared_ptr<const std::vector<float>> level0, int width, int layers) const {
  // The halving filter registers coarse texels on fine ones only for even
  // widths all the way down, and every grid the renderer builds has a
  // power-of-two width; anything else is a caller's mistake.
  if (!isPowerOfTwo(width) || width < 16) {
    throw std::logic_error("Pyramid width must be a power of two from 16 up");
  }
  // The null test must come before the size is read. Width 16 with one layer needs 9 * 16 = 144
  // floats.
  if (layers < 1 || !level0 ||
      level0->size() != static_cast<std::size_t>(layers) * (width / 2 + 1) * width) {
    throw std::logic_error("Pyramid level 0 does not match its width and layers");
  }

  auto pyramid = std::make_shared<Pyramid>();
  pyramid->width = width;
  pyramid->layers = layers;
  pyramid->levels.push_back(std::move(level0));

  // Width 64 yields levels of 64, 32 and 16 columns; width 16 keeps level 0 alone.
  for (int w = width; w > 16; w /= 2) {
    const std::vector<float>& source = *pyramid->levels.back();
    const int sourceRows = w / 2 + 1;
    const int nw = w / 2;
    const int rows = nw / 2 + 1;
    auto level = std::make_shared<std::vector<float>>(static_cast<std::size_t>(nw) * rows * layers);
    std::vector<float>& target = *level;

    const auto src = [&](int k, int r, int c) {
      return static_cast<double>(source[(static_cast<std::size_t>(k) * sourceRows + r) * w + c]);
    };
    // Mean of all texels of two neighbouring source rows.
    const auto poleMean = [&](int k, int ra, int rb) {
      double sum = 0;
      for (int c = 0; c < w; ++c) sum += (src(k, ra, c) + src(k, rb, c)) / 2;
      return sum / w;
    };

    foundation::boundedParallel(
        static_cast<std::uint64_t>(rows) * layers, 4, progress,
        [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& stop) {
          for (std::uint64_t i = begin; i < end; ++i) {
            if (stop) return;
            const int r = static_cast<int>(i % rows);
            const int k = static_cast<int>(i / rows);
            float* out = target.data() + (static_cast<std::size_t>(k) * rows + r) * nw;
            // A pole is one point, so its whole row takes one value, whatever the longitude.
            if (r == 0 || r == rows - 1) {
              const float mean = static_cast<float>(
                  r == 0 ? poleMean(k, 0, 1) : poleMean(k, sourceRows - 1, sourceRows - 2));
              std::fill(out, out + nw, mean);
              continue;
            }
            for (int j = 0; j < nw; ++j) {
              // Only the western neighbour can leave the row: j = 0 asks for column -1, which
              // wraps to w - 1.
              const int cw = wrapColumn(2 * j - 1, w);
              const int ce = wrapColumn(2 * j + 1, w);
              const auto row = [&](int sr) {
                return 0.25 * src(k, sr, cw) + 0.5 * src(k, sr, 2 * j) + 0.25 * src(k, sr, ce);
              };
              // Coarse row r lies on the latitude of fine row 2r, and the weights sum to 1, so a
              // constant grid stays constant. Pole rows are handled above, which keeps 2r - 1 and
              // 2r + 1 within the source.
              out[j] = static_cast<float>(0.25 * row(2 * r - 1) + 0.5 * row(2 * r) +
                                          0.25 * row(2 * r + 1));
            }
          }
        });
    pyramid->levels.push_back(std::move(level));
  }
  return pyramid;
}

double Renderer::samplePyramid(const Pyramid& pyramid, V direction, double layer,
                               double footprint) const {
  // A zero vector stays zero here instead of dividing by 0, and then reads longitude 0, latitude
  // 0.
  const V d = direction / std::max(length(direction), 1e-12);
  const double cosLatitude = std::sqrt(std::max(1 - d.y * d.y, 0.0));
  // The footprint in level-0 texels along the parallel; near the poles the
  // parallels shrink, so the cosine is held at 0.2 or more.
  const double texels =
      pyramid.width * footprint / (2 * std::numbers::pi * std::max(cosLatitude, 0.2));
  const int last = static_cast<int>(pyramid.levels.size()) - 1;
  // Holding texels at 1 or more makes a zero or negative footprint read level 0. Six texels give
  // lod 2.585, a blend of 0.415 of level 2 and 0.585 of level 3.
  const double lod = std::min(static_cast<double>(last), std::log2(std::max(texels, 1.0)));
  const int m = static_cast<int>(quickFloor(lod));
  // Both levels read at the same angles.
  const double longitude = std::atan2(d.x, d.z);
  const double latitude = std::asin(std::clamp(d.y, -1.0, 1.0));
  const auto level = [&](int l) {
    return lookupLevel(*pyramid.levels[l], pyramid.width >> l, pyramid.layers, longitude,
                       latitude, layer);
  };
  const double f = lod - m;
  // The last level has no coarser neighbour, so it must return before level m + 1 is indexed.
  if (m == last || f == 0) return level(m);
  return (1 - f) * level(m) + f * level(m + 1);
}

}  // namespace planets
