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

#include <immintrin.h>

#include "foundation/BoundedParallel.h"
#include "render/MapCache.h"
#include "render/Pyramid.h"
#include "render/QuickFloor.h"
#include "render/SimdPath.h"
#include "render/volume/CloudDensity.h"
#include "render/volume/DensityOccupancy.h"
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
        densityPyramid = entry.pyramid ? entry.pyramid : entry.expandedPyramid.lock();
        if (!densityPyramid) packed = entry.packed;
      });
  if (hit && densityPyramid) {
    densityVolume = densityPyramid->levels.front();
    densityOccupancy = DensityOccupancy::build(*densityVolume, volumeColumns, volumeRows,
                                               volumeLayers, progress);
    return;
  }
  if (hit && packed) {
    densityVolume = packed->expand(progress);
    densityPyramid = makePyramid(densityVolume, volumeColumns, volumeLayers);
    densityOccupancy = DensityOccupancy::build(*densityVolume, volumeColumns, volumeRows,
                                               volumeLayers, progress);
    cache.withFirst(
        [&](const DensityCache::Key&, const DensityEntry& entry) { return entry.packed == packed; },
        [&](DensityEntry& entry) { entry.expandedPyramid = densityPyramid; });
    return;
  }

  double largest = 0;
  densityVolume = buildDensityVolume(largest);
  maxCloudDensity = 1.000001 * largest;
  densityPyramid = makePyramid(densityVolume, volumeColumns, volumeLayers);
  densityOccupancy =
      DensityOccupancy::build(*densityVolume, volumeColumns, volumeRows, volumeLayers, progress);

  DensityEntry entry;
  entry.expandedPyramid = densityPyramid;
  entry.maxDensity = maxCloudDensity;
  std::uint64_t bytes = pyramidBytes(*densityPyramid);
  if (bytes <= volumeBudget) {
    entry.pyramid = densityPyramid;
  } else {
    entry.packed = PackedCloudVolume::pack(*densityVolume, volumeBudget, progress);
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

namespace {

// A trilinear read of the density volume: the index of the lower layer's
// lower row (column 0), the two columns and the blend weights. Without
// initialisers, since a batch keeps an array of them and densityTap sets
// every field before use.
struct DensityTap {
  std::size_t corner;
  int c0;
  int c1;
  double fx;
  double fy;
  double fz;
};

// The read at the longitude and latitude (radians, weather frame) of a point
// inside the shell, at layer coordinate z with lower layer k0.
DensityTap densityTap(int columns, int rows, double longitude, double latitude, double z, int k0) {
  const double x = (longitude / (2 * pi) + 0.5) * columns;
  const double floorX = quickFloor(x);
  DensityTap tap;
  // The width is a power of two: wrapping a column is a mask.
  tap.c0 = static_cast<int>(floorX) & (columns - 1);
  tap.c1 = (tap.c0 + 1) & (columns - 1);
  tap.fx = x - floorX;
  const double y = (latitude / pi + 0.5) * (rows - 1);
  const int r0 = std::min(static_cast<int>(quickFloor(y)), rows - 2);
  tap.fy = y - r0;
  tap.fz = z - k0;
  tap.corner = (static_cast<std::size_t>(k0) * rows + r0) * columns;
  return tap;
}

// The two voxels of a row of the tap, column c0 in the low lane.
__m128d voxelPair(const float* row, int c0, int c1) {
  return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(row + c0), _mm_load_ss(row + c1)));
}

// The eight weighted voxels in pairs, each term formed as gx * gy * gz * v
// would be, then summed one by one in the written order.
double blend(const float* v, const DensityTap& tap, std::size_t rowStride, std::size_t layerStride) {
  const float* s0 = v + tap.corner;
  const float* s1 = s0 + rowStride;
  const float* t0 = s0 + layerStride;
  const float* t1 = t0 + rowStride;
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d fy = _mm_set1_pd(tap.fy);
  const __m128d fz = _mm_set1_pd(tap.fz);
  const __m128d gy = _mm_sub_pd(one, fy);
  const __m128d gz = _mm_sub_pd(one, fz);
  // (1 - fx, fx)
  const __m128d across = _mm_set_pd(tap.fx, 1 - tap.fx);
  const __m128d lower = _mm_mul_pd(across, gy);
  const __m128d upper = _mm_mul_pd(across, fy);
  const __m128d terms[4] = {
      _mm_mul_pd(_mm_mul_pd(lower, gz), voxelPair(s0, tap.c0, tap.c1)),
      _mm_mul_pd(_mm_mul_pd(upper, gz), voxelPair(s1, tap.c0, tap.c1)),
      _mm_mul_pd(_mm_mul_pd(lower, fz), voxelPair(t0, tap.c0, tap.c1)),
      _mm_mul_pd(_mm_mul_pd(upper, fz), voxelPair(t1, tap.c0, tap.c1)),
  };
  __m128d sum = terms[0];
  sum = _mm_add_sd(sum, _mm_unpackhi_pd(terms[0], terms[0]));
  for (int k = 1; k < 4; ++k) {
    sum = _mm_add_sd(sum, terms[k]);
    sum = _mm_add_sd(sum, _mm_unpackhi_pd(terms[k], terms[k]));
  }
  return _mm_cvtsd_f64(sum);
}

// A batch of points on its way through a read. The first stages find each
// point's weather-frame position, length and layer coordinate, and list the
// points whose read is not known to be +0 (pending), with their lower
// layers and directions.
constexpr int readBatch = 32;
struct ReadBatch {
  alignas(32) std::array<double, readBatch> wx;
  alignas(32) std::array<double, readBatch> wy;
  alignas(32) std::array<double, readBatch> wz;
  alignas(32) std::array<double, readBatch> r;
  alignas(32) std::array<double, readBatch> z;
  std::array<int, readBatch> pending;
  std::array<int, readBatch> lowerLayer;
  // The pending points' directions, w / r.
  alignas(32) std::array<double, readBatch> qx;
  alignas(32) std::array<double, readBatch> qy;
  alignas(32) std::array<double, readBatch> qz;
};

// What the first stages read of the renderer.
struct ShellFrame {
  double cosine;
  double sine;
  double height;
  int layers;
  const DensityOccupancy* occupancy;
};

// Whether the read of an inside point with lower layer k0 is known to be +0
// without its test (an empty layer), and whether the test is worth making.
bool knownClear(const ShellFrame& frame, int k0) {
  return frame.occupancy && frame.occupancy->empty(k0);
}
bool worthTesting(const ShellFrame& frame, int k0) {
  return frame.occupancy && frame.occupancy->tested(k0);
}

// Lists the inside points of a group of `lanes` points that are neither
// clear nor in an empty layer, from `first` on, and returns the new count.
int listPending(const ShellFrame& frame, ReadBatch& batch, int first, int lanes, int insideLanes,
                const int* k0, const bool* clear, int count) {
  for (int lane = 0; lane < lanes; ++lane) {
    batch.pending[count] = first + lane;
    batch.lowerLayer[count] = k0[lane];
    count += ((insideLanes >> lane) & 1) != 0 && !clear[lane] && !knownClear(frame, k0[lane]);
  }
  return count;
}

// The first stages for points [0, n) of the coordinates, two points a lane:
// toWeather, the length and the layer coordinate (the same IEEE operations
// as one point at a time), then the occupancy test, without branches on its
// outcome so that the occupancy reads of successive points overlap, and the
// pending points' directions. An odd last point is paired with itself.
// Returns the number pending.
int selectPairs(const ShellFrame& frame, const double* pointX, const double* pointY,
                const double* pointZ, int n, ReadBatch& batch) {
  const __m128d cosine = _mm_set1_pd(frame.cosine);
  const __m128d sine = _mm_set1_pd(frame.sine);
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d height = _mm_set1_pd(frame.height);
  const __m128d base = _mm_set1_pd(0.16);
  const __m128d span = _mm_set1_pd(1.34);
  const __m128d lastLayer = _mm_set1_pd(static_cast<double>(frame.layers - 1));
  int count = 0;
  for (int i = 0; i < n; i += 2) {
    const auto pair = [&](const double* coordinate) {
      return i + 1 < n ? _mm_loadu_pd(coordinate + i) : _mm_set1_pd(coordinate[i]);
    };
    const __m128d px = pair(pointX);
    const __m128d py = pair(pointY);
    const __m128d pz = pair(pointZ);
    const __m128d x = _mm_sub_pd(_mm_mul_pd(px, cosine), _mm_mul_pd(pz, sine));
    const __m128d zz = _mm_add_pd(_mm_mul_pd(px, sine), _mm_mul_pd(pz, cosine));
    const __m128d radius = _mm_sqrt_pd(
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(py, py)), _mm_mul_pd(zz, zz)));
    const __m128d layer = _mm_mul_pd(
        _mm_div_pd(_mm_sub_pd(_mm_div_pd(_mm_sub_pd(radius, one), height), base), span),
        lastLayer);
    _mm_store_pd(&batch.wx[i], x);
    _mm_store_pd(&batch.wy[i], py);
    _mm_store_pd(&batch.wz[i], zz);
    _mm_store_pd(&batch.r[i], radius);
    _mm_store_pd(&batch.z[i], layer);
    // Written so that a NaN point also reads nothing. Inside, the layer
    // lies above 0, where truncation is its floor.
    const __m128d inside =
        _mm_and_pd(_mm_cmpgt_pd(layer, _mm_setzero_pd()), _mm_cmplt_pd(layer, lastLayer));
    const int insideLanes = _mm_movemask_pd(inside);
    alignas(16) int truncated[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(truncated),
                    _mm_cvttpd_epi32(_mm_and_pd(inside, layer)));
    const int k0[2] = {std::min(truncated[0], frame.layers - 2),
                       std::min(truncated[1], frame.layers - 2)};
    bool clear[2] = {false, false};
    if (((insideLanes & 1) != 0 && worthTesting(frame, k0[0])) ||
        ((insideLanes & 2) != 0 && worthTesting(frame, k0[1]))) {
      frame.occupancy->clear(x, py, zz, k0, clear);
    }
    count = listPending(frame, batch, i, std::min(2, n - i), insideLanes, k0, clear, count);
  }
  for (int j = 0; j < count; j += 2) {
    const int a = batch.pending[j];
    const int b = batch.pending[std::min(j + 1, count - 1)];
    const __m128d radius = _mm_set_pd(batch.r[b], batch.r[a]);
    _mm_store_pd(&batch.qx[j], _mm_div_pd(_mm_set_pd(batch.wx[b], batch.wx[a]), radius));
    _mm_store_pd(&batch.qy[j], _mm_div_pd(_mm_set_pd(batch.wy[b], batch.wy[a]), radius));
    _mm_store_pd(&batch.qz[j], _mm_div_pd(_mm_set_pd(batch.wz[b], batch.wz[a]), radius));
  }
  return count;
}

// Four coordinates from c on, where c[last] is the batch's last: lanes past
// it repeat it.
ORRELUX_AVX2 __m256d loadQuad(const double* c, int last) {
  return last >= 3 ? _mm256_loadu_pd(c)
                   : _mm256_set_pd(c[std::min(3, last)], c[std::min(2, last)],
                                   c[std::min(1, last)], c[0]);
}

// Elements a, b, c and d of v, in that lane order.
ORRELUX_AVX2 __m256d pickQuad(const std::array<double, readBatch>& v, int a, int b, int c, int d) {
  return _mm256_set_pd(v[d], v[c], v[b], v[a]);
}

// The first stages four points a lane, on the fast path.
ORRELUX_AVX2 int selectQuads(const ShellFrame& frame, const double* pointX,
                             const double* pointY, const double* pointZ, int n,
                             ReadBatch& batch) {
  const __m256d cosine = _mm256_set1_pd(frame.cosine);
  const __m256d sine = _mm256_set1_pd(frame.sine);
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d height = _mm256_set1_pd(frame.height);
  const __m256d base = _mm256_set1_pd(0.16);
  const __m256d span = _mm256_set1_pd(1.34);
  const __m256d lastLayer = _mm256_set1_pd(static_cast<double>(frame.layers - 1));
  // The geometry of every quad first, so that their square roots and
  // divisions overlap, then the tests.
  std::array<int, readBatch / 4> insideLanes;
  alignas(16) std::array<int, readBatch> lowerLayer;
  for (int i = 0; i < n; i += 4) {
    const __m256d px = loadQuad(pointX + i, n - 1 - i);
    const __m256d py = loadQuad(pointY + i, n - 1 - i);
    const __m256d pz = loadQuad(pointZ + i, n - 1 - i);
    const __m256d x = _mm256_sub_pd(_mm256_mul_pd(px, cosine), _mm256_mul_pd(pz, sine));
    const __m256d zz = _mm256_add_pd(_mm256_mul_pd(px, sine), _mm256_mul_pd(pz, cosine));
    const __m256d radius = _mm256_sqrt_pd(_mm256_add_pd(
        _mm256_add_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(py, py)), _mm256_mul_pd(zz, zz)));
    const __m256d layer = _mm256_mul_pd(
        _mm256_div_pd(_mm256_sub_pd(_mm256_div_pd(_mm256_sub_pd(radius, one), height), base),
                      span),
        lastLayer);
    _mm256_store_pd(&batch.wx[i], x);
    _mm256_store_pd(&batch.wy[i], py);
    _mm256_store_pd(&batch.wz[i], zz);
    _mm256_store_pd(&batch.r[i], radius);
    _mm256_store_pd(&batch.z[i], layer);
    const __m256d inside =
        _mm256_and_pd(_mm256_cmp_pd(layer, _mm256_setzero_pd(), _CMP_GT_OQ),
                      _mm256_cmp_pd(layer, lastLayer, _CMP_LT_OQ));
    insideLanes[i / 4] = _mm256_movemask_pd(inside);
    _mm_store_si128(reinterpret_cast<__m128i*>(&lowerLayer[i]),
                    _mm_min_epi32(_mm256_cvttpd_epi32(_mm256_and_pd(inside, layer)),
                                  _mm_set1_epi32(frame.layers - 2)));
  }
  int count = 0;
  for (int i = 0; i < n; i += 4) {
    const __m128i k0 = _mm_load_si128(reinterpret_cast<const __m128i*>(&lowerLayer[i]));
    int read = insideLanes[i / 4] & ((1 << std::min(4, n - i)) - 1);
    if (const DensityOccupancy* occupancy = frame.occupancy) {
      read &= ~occupancy->emptyLanes(k0);
      if ((read & occupancy->testedLanes(k0)) != 0) {
        read &= ~occupancy->clear(_mm256_load_pd(&batch.wx[i]), _mm256_load_pd(&batch.wy[i]),
                                  _mm256_load_pd(&batch.wz[i]), k0);
      }
    }
    for (int lane = 0; lane < 4; ++lane) {
      batch.pending[count] = i + lane;
      batch.lowerLayer[count] = lowerLayer[i + lane];
      count += (read >> lane) & 1;
    }
  }
  for (int j = 0; j < count; j += 4) {
    const int last = count - 1;
    const int a = batch.pending[j];
    const int b = batch.pending[std::min(j + 1, last)];
    const int c = batch.pending[std::min(j + 2, last)];
    const int d = batch.pending[std::min(j + 3, last)];
    const __m256d radius = pickQuad(batch.r, a, b, c, d);
    _mm256_store_pd(&batch.qx[j], _mm256_div_pd(pickQuad(batch.wx, a, b, c, d), radius));
    _mm256_store_pd(&batch.qy[j], _mm256_div_pd(pickQuad(batch.wy, a, b, c, d), radius));
    _mm256_store_pd(&batch.qz[j], _mm256_div_pd(pickQuad(batch.wz, a, b, c, d), radius));
  }
  return count;
}

}  // namespace

double Renderer::cloudVolumeDensity(V p) const {
  double density = 0;
  cloudVolumeDensities(&p.x, &p.y, &p.z, 1, &density);
  return density;
}

// A batch is read in stages, each a loop over its points, so that the square
// roots, divisions and memory reads of independent points overlap: points
// outside the shell or where only zeros lie end with the first stages, and
// only the rest pay for their angles and eight voxels.
void Renderer::cloudVolumeDensities(const double* pointX, const double* pointY,
                                    const double* pointZ, int count, double* densities) const {
  std::fill_n(densities, count, 0.0);
  if (!densityVolume) return;
  const int columns = volumeColumns;
  const int rows = volumeRows;
  const float* volume = densityVolume->data();
  const std::size_t rowStride = static_cast<std::size_t>(columns);
  const std::size_t layerStride = static_cast<std::size_t>(rows) * columns;
  const ShellFrame frame{cloudCos, cloudSin, settings.cloudHeight, volumeLayers,
                         densityOccupancy.get()};
  const bool quads = densityPath == SimdPath::fast && bestSimdPath() == SimdPath::fast;

  ReadBatch batch;
  std::array<DensityTap, readBatch> taps;
  for (int start = 0; start < count; start += readBatch) {
    const int n = std::min(readBatch, count - start);
    const double* x = pointX + start;
    const double* y = pointY + start;
    const double* z = pointZ + start;
    const int m =
        quads ? selectQuads(frame, x, y, z, n, batch) : selectPairs(frame, x, y, z, n, batch);
    // The voxels of every read are asked for before any is blended, so that
    // the reads of a batch wait for memory together.
    for (int j = 0; j < m; ++j) {
      const double longitude = std::atan2(batch.qx[j], batch.qz[j]);
      const double latitude = std::asin(std::clamp(batch.qy[j], -1.0, 1.0));
      taps[j] = densityTap(columns, rows, longitude, latitude, batch.z[batch.pending[j]],
                           batch.lowerLayer[j]);
      for (const std::size_t line : {taps[j].corner, taps[j].corner + rowStride,
                                     taps[j].corner + layerStride,
                                     taps[j].corner + layerStride + rowStride}) {
        _mm_prefetch(reinterpret_cast<const char*>(volume + line + taps[j].c0), _MM_HINT_T0);
      }
    }
    for (int j = 0; j < m; ++j) {
      densities[start + batch.pending[j]] = blend(volume, taps[j], rowStride, layerStride);
    }
  }
}

}  // namespace planets
