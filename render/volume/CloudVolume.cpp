/*
 * Fills a grid of cloud density around the planet and answers point look-ups from it by trilinear
 * blending. Preparation fixes the grid's sizes first, because the cache key, the build and the
 * look-up all depend on them. It then takes the volume from a cache shared across renders, expands
 * a packed copy, or samples the density field row by row. On each of these routes the volume and
 * its pyramid are set together. Voxels are stored layer by layer, then row by row from the south
 * pole, then by column eastwards.
 */
#include "render/volume/CloudVolume.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "foundation/BoundedParallel.h"
#include "render/MapCache.h"
#include "render/Pyramid.h"
#include "render/volume/CloudDensity.h"
#include "render/volume/PackedCloudVolume.h"

namespace planets {
namespace {

constexpr double pi = std::numbers::pi;

// The bytes the density cache may hold across renders: the newest entry and
// at most one older one.
constexpr std::uint64_t volumeBudget = std::uint64_t{192} << 20;

// A cached volume: its pyramid when that fits the budget, else its packed
// form, from which a later render expands it again; the pyramid most
// recently built from this entry stays shared while some render holds it.
struct DensityEntry {
  std::shared_ptr<const Renderer::Pyramid> pyramid;
  std::shared_ptr<const PackedCloudVolume> packed;
  std::weak_ptr<const Renderer::Pyramid> expandedPyramid;
  // Kept with the entry so that a cache hit needs no scan of the voxels.
  double maxDensity = 0;
};

// The cloud key with the volume's sizes, and the weather grid's width: two
// frames of equal footprint may stand the same volume size on different
// weather grids.
constexpr std::size_t keySize = 16;
using DensityCache = MapCache<keySize, DensityEntry>;

DensityCache& densityCache() {
  static DensityCache cache(
      DensityCache::Limits{.capacity = 2, .byteBudget = volumeBudget, .recheckBeforeInsert = true});
  return cache;
}

// Counts capacity rather than size, so that the budget is charged for what the vectors really
// hold, at 4 bytes a float.
std::uint64_t pyramidBytes(const Renderer::Pyramid& pyramid) {
  std::uint64_t bytes = 0;
  for (const auto& level : pyramid.levels)
    bytes += 4 * static_cast<std::uint64_t>(level->capacity());
  return bytes;
}

}  // namespace

// Rounds the wanted width up to a power of two from 64 to 2048, so that nearby radii share a
// volume size. A radius of 100 pixels asks for 200 columns at quality 0 and gets 256; at quality 1
// it asks for 600 and gets 1024.
int densityVolumeColumns(double radiusPixels, double quality) {
  const double wanted = std::ceil(radiusPixels * (quality == 0 ? 2 : 6));
  for (const int columns : {64, 128, 256, 512, 1024}) {
    if (wanted <= columns) return columns;
  }
  return 2048;
}

int densityVolumeLayers(double quality) { return quality == 0 ? 14 : (quality == 1 ? 28 : 40); }

void Renderer::prepareDensityVolume() {
  const Settings& s = settings;
  if (!(s.clouds > 0) || s.kind == 1) return;
  volumeColumns = densityVolumeColumns(radiusPixels, s.quality);
  // Half the columns, made odd: 256 columns give 129 rows, with one row on each pole and one on
  // the equator.
  volumeRows = (volumeColumns >> 1) | 1;
  volumeLayers = densityVolumeLayers(s.quality);

  DensityCache& cache = densityCache();
  DensityCache::Key key{};
  const std::array<double, 15> cloud = cloudKey(volumeColumns, volumeLayers);
  std::copy(cloud.begin(), cloud.end(), key.begin());
  key[15] = cellColumns;

  std::shared_ptr<const PackedCloudVolume> packed;
  bool hit = cache.withFirst(
      [&](const DensityCache::Key& k, const DensityEntry&) { return k == key; },
      [&](DensityEntry& entry) {
        maxCloudDensity = entry.maxDensity;
        // The lock yields null once no render holds the expanded pyramid; only then is the packed
        // form needed.
        densityPyramid = entry.pyramid ? entry.pyramid : entry.expandedPyramid.lock();
        if (!densityPyramid) packed = entry.packed;
      });
  if (hit && densityPyramid) {
    densityVolume = densityPyramid->levels.front();
    return;
  }
  if (hit && packed) {
    densityVolume = packed->expand(progress);
    densityPyramid = makePyramid(densityVolume, volumeColumns, volumeLayers);
    // The expansion ran outside the cache call, so the entry is looked up again, by its packed
    // pointer, to share the new pyramid with later renders.
    cache.withFirst(
        [&](const DensityCache::Key&, const DensityEntry& entry) { return entry.packed == packed; },
        [&](DensityEntry& entry) { entry.expandedPyramid = densityPyramid; });
    return;
  }

  double largest = 0;
  densityVolume = buildDensityVolume(largest);
  // A blend of voxels can pass the largest one only by rounding, which this small margin covers.
  maxCloudDensity = 1.000001 * largest;
  densityPyramid = makePyramid(densityVolume, volumeColumns, volumeLayers);

  DensityEntry entry;
  entry.expandedPyramid = densityPyramid;
  entry.maxDensity = maxCloudDensity;
  std::uint64_t bytes = pyramidBytes(*densityPyramid);
  // The finest level of 2048 x 1025 x 40 floats alone takes about 336 million bytes, above the
  // budget of about 201 million, so such a volume is cached packed.
  if (bytes <= volumeBudget) {
    entry.pyramid = densityPyramid;
  } else {
    entry.packed = PackedCloudVolume::pack(*densityVolume, volumeBudget, progress);
    // Without a packed form nothing is cached, but this render keeps the volume and pyramid it has
    // built.
    if (!entry.packed) return;
    bytes = entry.packed->memory();
  }
  cache.insert(key, std::move(entry), bytes);
}

// Layer j lies at 1 + H (0.16 + 1.34 j/(K - 1)) planet radii, from the base
// of the cloud shell to its top.
std::shared_ptr<const std::vector<float>> Renderer::buildDensityVolume(double& largest) const {
  const int columns = volumeColumns;
  const int rows = volumeRows;
  const int layers = volumeLayers;
  const double height = settings.cloudHeight;
  std::vector<double> radius(static_cast<std::size_t>(layers));
  for (int j = 0; j < layers; ++j) radius[j] = 1 + height * (0.16 + 1.34 * j / (layers - 1));
  std::vector<double> sinLongitude(static_cast<std::size_t>(columns));
  std::vector<double> cosLongitude(static_cast<std::size_t>(columns));
  for (int i = 0; i < columns; ++i) {
    // Divides by the column count, not one less: column 0 lies at -pi, and +pi would repeat it.
    const double longitude = (static_cast<double>(i) / columns - 0.5) * 2 * pi;
    sinLongitude[i] = std::sin(longitude);
    cosLongitude[i] = std::cos(longitude);
  }

  const std::size_t layerSize = static_cast<std::size_t>(rows) * columns;
  auto volume = std::make_shared<std::vector<float>>(layerSize * layers);
  // Each row keeps its own largest value; the maximum of those is exact in
  // any order.
  std::vector<float> rowLargest(static_cast<std::size_t>(rows));
  float* voxels = volume->data();
  foundation::boundedParallel(
      static_cast<std::uint64_t>(rows), 2, progress,
      [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& stop) {
        CloudDensityField density(*this);
        for (std::uint64_t item = begin; item < end; ++item) {
          if (stop) return;
          const int a = static_cast<int>(item);
          const double latitude = (static_cast<double>(a) / (rows - 1) - 0.5) * pi;
          const double cp = std::cos(latitude);
          const double sp = std::sin(latitude);
          float most = 0;
          for (int i = 0; i < columns; ++i) {
            V d{sinLongitude[i] * cp, sp, cosLongitude[i] * cp};
            // The cosine at a pole is not exactly zero in floating point; a fixed direction gives
            // every column of the row the same value.
            if (a == 0) d = {0, -1, 0};
            if (a == rows - 1) d = {0, 1, 0};
            float* column = voxels + static_cast<std::size_t>(a) * columns + i;
            for (int j = 0; j < layers; ++j) {
              const float value = static_cast<float>(density(radius[j] * d));
              // Layers lie a whole layerSize apart, and each row writes only its own voxels, so
              // the workers need no lock.
              column[j * layerSize] = value;
              most = std::max(most, value);
            }
          }
          rowLargest[a] = most;
        }
      });
  largest = *std::max_element(rowLargest.begin(), rowLargest.end());
  return volume;
}

double Renderer::cloudVolumeDensity(V p) const {
  if (!densityVolume) return 0;
  const int columns = volumeColumns;
  const int rows = volumeRows;
  const int layers = volumeLayers;
  const V w = toWeather(p);
  const double r = length(w);
  // Inverts the layer radius formula: with height 0.01 and 40 layers, r = 1.0083 gives z = 19.5,
  // midway between layers 19 and 20.
  const double z = ((r - 1) / settings.cloudHeight - 0.16) / 1.34 * (layers - 1);
  // Written so that a NaN point also reads nothing.
  if (!(z > 0 && z < layers - 1)) return 0;

  const double longitude = std::atan2(w.x / r, w.z / r);
  // Rounding can push the ratio just past 1, where asin would return NaN and spoil the row index.
  const double latitude = std::asin(std::clamp(w.y / r, -1.0, 1.0));
  const double x = (longitude / (2 * pi) + 0.5) * columns;
  const double floorX = std::floor(x);
  // A longitude of exactly +pi gives x = columns, which wraps to column 0.
  const int c0 = wrapColumn(static_cast<int>(floorX), columns);
  const int c1 = (c0 + 1) % columns;
  const double fx = x - floorX;
  const double y = (latitude / pi + 0.5) * (rows - 1);
  // At the north pole y is rows - 1; the cap keeps row r0 + 1 inside the grid, and fy = 1 then
  // gives that last row full weight.
  const int r0 = std::min(static_cast<int>(std::floor(y)), rows - 2);
  const double fy = y - r0;
  const int k0 = std::min(static_cast<int>(std::floor(z)), layers - 2);
  const double fz = z - k0;

  const std::vector<float>& v = *densityVolume;
  const std::size_t layerSize = static_cast<std::size_t>(rows) * columns;
  // s0 and s1 start the two rows in the lower layer, t0 and t1 the same rows one layer up.
  const std::size_t s0 =
      static_cast<std::size_t>(k0) * layerSize + static_cast<std::size_t>(r0) * columns;
  const std::size_t s1 = s0 + columns;
  const std::size_t t0 = s0 + layerSize;
  const std::size_t t1 = t0 + columns;
  const double gx = 1 - fx;
  const double gy = 1 - fy;
  const double gz = 1 - fz;
  return gx * gy * gz * v[s0 + c0] + fx * gy * gz * v[s0 + c1] + gx * fy * gz * v[s1 + c0] +
         fx * fy * gz * v[s1 + c1] + gx * gy * fz * v[t0 + c0] + fx * gy * fz * v[t0 + c1] +
         gx * fy * fz * v[t1 + c0] + fx * fy * fz * v[t1 + c1];
}

}  // namespace planets
