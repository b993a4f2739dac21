#include "render/volume/CloudLight.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <numbers>
#include <numeric>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/BoundedParallel.h"
#include "render/Pyramid.h"
#include "render/QuickFloor.h"
#include "render/Renderer.h"
#include "render/Smoothstep.h"
#include "render/surface/SolarGrid.h"

namespace planets {
namespace {

constexpr double pi = std::numbers::pi;

// The golden angle, which spreads the gathering directions over the sphere.
constexpr double goldenAngle = 2.399963229728653;

// The memory the light pass may hold in recorded ray steps at any moment.
constexpr std::size_t recordedStepBudget = std::size_t{256} << 20;

thread_local cloud_light_recording::Probe* installedProbe = nullptr;

// A point in the light grid's own coordinates: the column (centres on
// integers, wrapping), the row after the inverse latitude warp and the layer.
struct GridPoint {
  double column = 0;
  double row = 0;
  double layer = 0;
};

// A trilinear read position in the light grid: the index of the lower
// layer's lower row (column 0), the two columns and the blend weights. The
// upper row lies one row further, the upper layer one layer further.
struct LightTap {
  std::uint32_t corner = 0;
  std::uint16_t column0 = 0;
  std::uint16_t column1 = 0;
  double fx = 0;
  double fy = 0;
  double fz = 0;
};

// The trilinear blend at a tap of one V per cell, got from each cell of the
// table by `get`.
template <class Cell, class Get>
V blend(const Cell* table, const LightTap& tap, std::size_t rowStride, std::size_t layerStride,
        Get get) {
  const auto plane = [&](std::size_t corner) {
    const Cell* low = table + corner;
    const Cell* high = table + corner + rowStride;
    const V south = (1 - tap.fx) * get(low[tap.column0]) + tap.fx * get(low[tap.column1]);
    const V north = (1 - tap.fx) * get(high[tap.column0]) + tap.fx * get(high[tap.column1]);
    return (1 - tap.fy) * south + tap.fy * north;
  };
  return (1 - tap.fz) * plane(tap.corner) + tap.fz * plane(tap.corner + layerStride);
}

V fetch(const std::vector<V>& table, const LightTap& tap, std::size_t rowStride,
        std::size_t layerStride) {
  return blend(table.data(), tap, rowStride, layerStride, [](const V& v) { return v; });
}

// A cell's albedo and the previous order's light, side by side (albedo r, g,
// b, then light r, g, b): every step of a later order reads both at the same
// tap.
struct CellPair {
  std::array<double, 6> channels{};

  V albedo() const { return {channels[0], channels[1], channels[2]}; }
  V light() const { return {channels[3], channels[4], channels[5]}; }
  void setAlbedo(V v) {
    channels[0] = v.x;
    channels[1] = v.y;
    channels[2] = v.z;
  }
  void setLight(V v) {
    channels[3] = v.x;
    channels[4] = v.y;
    channels[5] = v.z;
  }
};

#if defined(__SSE2__)
// A cell's six channels in three pairs of lanes; each lane takes exactly the
// operations of the scalar blend.
struct SixLanes {
  __m128d pairs[3];
};

SixLanes lanesOf(const CellPair& cell) {
  return {{_mm_loadu_pd(&cell.channels[0]), _mm_loadu_pd(&cell.channels[2]),
           _mm_loadu_pd(&cell.channels[4])}};
}

// (1 - f) low + f high, lane by lane.
SixLanes mix(const SixLanes& low, const SixLanes& high, double f) {
  const __m128d keep = _mm_set1_pd(1 - f);
  const __m128d take = _mm_set1_pd(f);
  SixLanes out;
  for (std::size_t k = 0; k < 3; ++k) {
    out.pairs[k] = _mm_add_pd(_mm_mul_pd(low.pairs[k], keep), _mm_mul_pd(high.pairs[k], take));
  }
  return out;
}
#endif

// The albedo times the previous order's light at a tap: the product of the
// two trilinear blends.
V fetchProduct(const std::vector<CellPair>& table, const LightTap& tap, std::size_t rowStride,
               std::size_t layerStride) {
#if defined(__SSE2__)
  const auto plane = [&](std::size_t corner) {
    const CellPair* low = table.data() + corner;
    const CellPair* high = low + rowStride;
    const SixLanes south = mix(lanesOf(low[tap.column0]), lanesOf(low[tap.column1]), tap.fx);
    const SixLanes north = mix(lanesOf(high[tap.column0]), lanesOf(high[tap.column1]), tap.fx);
    return mix(south, north, tap.fy);
  };
  const SixLanes v = mix(plane(tap.corner), plane(tap.corner + layerStride), tap.fz);
  // Lanes (albedo r, g), (albedo b, light r), (light g, b).
  const __m128d redGreen = _mm_mul_pd(v.pairs[0], _mm_shuffle_pd(v.pairs[1], v.pairs[2], 1));
  const __m128d blue = _mm_mul_sd(v.pairs[1], _mm_unpackhi_pd(v.pairs[2], v.pairs[2]));
  V product;
  _mm_storeu_pd(&product.x, redGreen);
  product.z = _mm_cvtsd_f64(blue);
  return product;
#else
  const V albedo = blend(table.data(), tap, rowStride, layerStride,
                         [](const CellPair& c) { return c.albedo(); });
  const V light = blend(table.data(), tap, rowStride, layerStride,
                        [](const CellPair& c) { return c.light(); });
  return albedo * light;
#endif
}

// The layer coordinate of radius r in the light grid, held inside the shell.
double layerCoordinate(double r, double cloudHeight, int layers) {
  return (layers - 1) * std::clamp(((r - 1) / cloudHeight - 0.16) / 1.34, 0.0, 1.0);
}

// The grid point of the sun-frame point x in a light grid of W columns, R
// rows and K layers.
GridPoint gridPoint(V x, int W, int R, int K, double cloudHeight) {
  const double r = length(x);
  const solar_grid::Coordinates at = solar_grid::coordinates(x / r, W, R);
  return {at.column, at.row, layerCoordinate(r, cloudHeight, K)};
}

// floor(v) of a v within the range of int, as that int.
int floorToInt(double v) {
  const int toward0 = static_cast<int>(v);
  return toward0 - (v < toward0 ? 1 : 0);
}

LightTap tapAt(GridPoint p, int W, int R, int K) {
  const int c = floorToInt(p.column);
  const double fx = c;
  const int a0 = std::min(floorToInt(p.row), R - 2);
  const int j0 = std::min(floorToInt(p.layer), K - 2);
  // Columns come in [0, W]: below W they need no wrap, and the next one
  // wraps without a division.
  const int c0 = c >= 0 && c < W ? c : wrapColumn(c, W);
  LightTap tap;
  tap.corner = static_cast<std::uint32_t>((j0 * R + a0) * W);
  tap.column0 = static_cast<std::uint16_t>(c0);
  tap.column1 = static_cast<std::uint16_t>(c0 + 1 == W ? 0 : c0 + 1);
  tap.fx = p.column - fx;
  tap.fy = p.row - a0;
  tap.fz = p.layer - j0;
  return tap;
}

LightTap lightTap(V x, int W, int R, int K, double cloudHeight) {
  return tapAt(gridPoint(x, W, R, K, cloudHeight), W, R, K);
}

// A ray piece [t0, t1] of the gathering march, outside the inner sphere.
struct Piece {
  double t0 = 0;
  double t1 = 0;
};

// Where a gathering ray from a cell crosses the cloud shell: at most two
// pieces outside the inner sphere, cut short where the ray meets the ground.
// A ray that misses the shell has no pieces and no ground.
struct RayPath {
  std::array<Piece, 2> pieces;
  int pieceCount = 0;
  bool hitsGround = false;
  double tg = 0;
};

RayPath rayPath(V cell, double Q, V d, double rIn, double rOut) {
  RayPath path;
  const double b = dot(cell, d);
  const double outer = b * b + rOut * rOut - Q;
  if (outer <= 0) return path;
  const double tIn = std::max(-b - std::sqrt(outer), 0.0);
  double tOut = std::sqrt(outer) - b;
  if (tIn >= tOut) return path;
  const double ground = b * b + 1 - Q;
  if (ground > 0) {
    const double tg = -b - std::sqrt(ground);
    if (tg > 1e-8) {
      path.hitsGround = true;
      path.tg = tg;
      tOut = std::min(tOut, tg);
    }
  }
  const double inner = b * b + rIn * rIn - Q;
  if (inner <= 0) {
    path.pieces[path.pieceCount++] = {tIn, tOut};
  } else {
    const double ta = -b - std::sqrt(inner);
    const double tb = std::sqrt(inner) - b;
    if (ta > tIn) path.pieces[path.pieceCount++] = {tIn, std::min(tOut, ta)};
    if (tOut > tb) path.pieces[path.pieceCount++] = {std::max(tIn, tb), tOut};
  }
  return path;
}

// What the first order keeps of an item's march for the later orders:
// nothing (they march again), each cloud step's weight (they find its grid
// point again from the ray), or the weight with the grid point (they only
// read the grid). All three give the same sums.
enum class Kept : std::uint8_t { nothing, weights, steps };

constexpr std::size_t doublesPerStep(Kept kept) {
  return kept == Kept::steps ? 4 : (kept == Kept::weights ? 1 : 0);
}

// The bytes of an item's record: a mask per ray and the steps' doubles.
constexpr std::size_t recordBytes(Kept kept, std::size_t rays, std::size_t steps) {
  return kept == Kept::nothing
             ? 0
             : rays * sizeof(std::uint32_t) + steps * doublesPerStep(kept) * sizeof(double);
}

struct FreeMemory {
  void operator()(double* p) const { std::free(p); }
};

// One item's record: for each of its rays, in march order, a mask of the
// steps through cloud (bit piece * n + h), and those steps' doubles in the
// same order: the weight, then (for Kept::steps) the grid point.
struct ItemRecord {
  Kept kept = Kept::nothing;
  std::unique_ptr<std::uint32_t[]> masks;
  std::unique_ptr<double, FreeMemory> values;
};

// The recording of the first order's steps, shared by its threads. An
// item's room is reserved before it is allocated, and what it leaves unused
// is given back as soon as it is done, so the recording never holds more
// than its budget, whichever items record at once.
class Recording {
 public:
  explicit Recording(std::size_t budget) : budget(budget) {}

  // Weights are four times cheaper to hold than whole steps and spare the
  // later orders most of a march: when all items' weights fit, every item
  // is promised them, and whole steps go to the items that find room first.
  // Otherwise the items that find room keep their weights.
  void promiseWeights(std::size_t allWeights) { weightsPromised = reserve(allWeights); }

  // A record with room for up to `steps` steps of `rays` rays, or one that
  // keeps nothing when no room is left.
  ItemRecord open(std::size_t rays, std::size_t steps) {
    ItemRecord record;
    const std::size_t weightBytes = recordBytes(Kept::weights, rays, steps);
    if (weightsPromised) {
      record.kept = reserve(recordBytes(Kept::steps, rays, steps) - weightBytes) ? Kept::steps
                                                                                : Kept::weights;
    } else {
      record.kept = reserve(weightBytes) ? Kept::weights : Kept::nothing;
    }
    if (record.kept == Kept::nothing) return record;
    const std::size_t bytes = recordBytes(record.kept, rays, steps);
    const std::size_t values = steps * doublesPerStep(record.kept);
    record.masks.reset(new (std::nothrow) std::uint32_t[rays]());
    if (values > 0) record.values.reset(static_cast<double*>(std::malloc(values * sizeof(double))));
    if (!record.masks || (values > 0 && !record.values)) {
      // Without the memory the item marches again in the later orders.
      release(bytes);
      return ItemRecord{};
    }
    hold(bytes);
    return record;
  }

  // Shrinks the record of an item opened for `steps` steps to the `used`
  // ones it holds, giving the rest of its room back.
  void close(ItemRecord& record, std::size_t rays, std::size_t steps, std::size_t used) {
    if (record.kept == Kept::nothing || used == steps) return;
    const std::size_t values = used * doublesPerStep(record.kept);
    if (values == 0) {
      record.values.reset();
    } else if (void* smaller = std::realloc(record.values.get(), values * sizeof(double))) {
      static_cast<void>(record.values.release());
      record.values.reset(static_cast<double*>(smaller));
    } else {
      return;
    }
    const std::size_t unused =
        recordBytes(record.kept, rays, steps) - recordBytes(record.kept, rays, used);
    held.fetch_sub(unused);
    release(unused);
  }

  // The most memory the recording held at once.
  std::size_t peak() const { return peakHeld.load(); }

 private:
  bool reserve(std::size_t bytes) {
    std::size_t now = reserved.load();
    do {
      if (bytes > budget - now) return false;
    } while (!reserved.compare_exchange_weak(now, now + bytes));
    return true;
  }
  void release(std::size_t bytes) { reserved.fetch_sub(bytes); }
  void hold(std::size_t bytes) {
    const std::size_t now = held.fetch_add(bytes) + bytes;
    std::size_t most = peakHeld.load();
    while (now > most && !peakHeld.compare_exchange_weak(most, now)) {
    }
  }

  const std::size_t budget;
  bool weightsPromised = false;
  // Reserved room, and the allocated memory within it.
  std::atomic<std::size_t> reserved{0};
  std::atomic<std::size_t> held{0};
  std::atomic<std::size_t> peakHeld{0};
};

// Where the march writes a ray's recorded steps.
struct StepWriter {
  Kept kept = Kept::nothing;
  std::uint32_t* mask = nullptr;
  double* values = nullptr;

  void write(int bit, double weight, const GridPoint& at) {
    *mask |= std::uint32_t{1} << bit;
    *values++ = weight;
    if (kept == Kept::steps) {
      *values++ = at.column;
      *values++ = at.row;
      *values++ = at.layer;
    }
  }
};

}  // namespace

namespace cloud_light_recording {

std::size_t defaultBudget() { return recordedStepBudget; }

ScopedProbe::ScopedProbe(Probe& probe) : previous(installedProbe) { installedProbe = &probe; }

ScopedProbe::~ScopedProbe() { installedProbe = previous; }

}  // namespace cloud_light_recording

std::vector<double> normalizedCloudPhase(const std::vector<V>& directions, V axis) {
  std::vector<double> weights;
  weights.reserve(directions.size());
  double sum = 0;
  for (const V d : directions) {
    const double p = cloudPhase(std::clamp(dot(d, axis), -1.0, 1.0));
    weights.push_back(p);
    sum += p;
  }
  if (sum > 0) {
    const double count = static_cast<double>(directions.size());
    for (double& w : weights) w = w * count / (4 * pi * sum);
  }
  return weights;
}

V Renderer::lookupLight(const std::vector<V>& table, V x) const {
  if (table.empty()) return {};
  return fetch(table, lightTap(x, lightColumns, lightRows, lightLayers, settings.cloudHeight),
               static_cast<std::size_t>(lightColumns),
               static_cast<std::size_t>(lightRows) * lightColumns);
}

V Renderer::cloudIndirect(V p) const {
  if (cloudLight.empty()) return {};
  const double r = length(p);
  const V w = toWorld(p);
  const V v = solar_grid::toSunFrame(w, sunFrameX, sunDirection, sunFrameZ) / r;
  const solar_grid::Coordinates at = solar_grid::coordinates(v, lightColumns, lightRows);
  const double z = layerCoordinate(r, settings.cloudHeight, lightLayers);
  const int j0 = std::min(static_cast<int>(quickFloor(z)), lightLayers - 2);
  const double f = z - j0;
  return (1 - f) * solar_grid::reconstruct(cloudLight, lightColumns, lightRows, at, j0) +
         f * solar_grid::reconstruct(cloudLight, lightColumns, lightRows, at, j0 + 1);
}

// The light leaving the ground: the sunlit part of a Lambertian surface
// (water reflecting less of it diffusely) and the lava's glow.
V Renderer::groundRadiance(V p) const {
  const Settings& s = settings;
  const double f = pi / lightColumns;
  const V q = toLocal(p);
  const V L = sunDirection;
  V radiance;
  // The night side sends no sunlight up, whatever the ground is made of.
  const double sun = s.intensity * std::max(dot(p, L), 0.0);
  if (sun > 0) {
    double elevationHere = 0;
    double water = 0;
    const V albedo = materialAt(q, elevationHere, water, f);
    radiance = fromRgb(s.lightColor) * albedo * sunTransmission(p) *
               (sun * (1 - 0.78 * water) * filteredCloudShadow(p, f) * ringShadow(p) *
                moonVisibility(p, L, -1));
  }
  if (s.kind == 3 && s.emission > 0) {
    const double regions = fbm(4 * q, 4);
    const double fissures = fbm(9 * q, 6);
    const double m = smoothstep(0.4, 0.6, regions) *
                     (1 - smoothstep(0.008, 0.035, std::fabs(fissures - 0.5)));
    radiance += s.emission * m * fromRgb(s.emissionColor);
  }
  return radiance;
}

// Light scattered inside the clouds, order by order, on a layered solar grid
// over the cloud shell. Each order gathers, at every cell and along a fixed
// set of directions, what the previous order left in the clouds those rays
// cross; the first gathers the direct sunlight with the phase function and
// the ground's light. Every order holds the mean radiance over all
// directions, and the grid their sum.
void Renderer::prepareCloudLighting() {
  const Settings& s = settings;
  if (s.cloudLighting == 0 || !(maxCloudDensity > 0) || !(s.cloudBounces >= 1.5) ||
      !(s.intensity > 0 || s.emission > 0)) {
    return;
  }
  const int quality = static_cast<int>(s.quality);
  const bool draft = quality == 0;
  const int W = solar_grid::columnsFor(radiusPixels * (draft ? 0.3 : 0.5), 20, 192);
  const int R = solar_grid::rowsFor(W);
  const int K = draft ? 4 : (quality == 1 ? 12 : 16);
  lightColumns = W;
  lightRows = R;
  lightLayers = K;
  const std::size_t cells = static_cast<std::size_t>(W) * R * K;
  cloudLight.assign(cells, V{});

  const double H = s.cloudHeight;
  const double rIn = 1 + 0.16 * H;
  const double rOut = 1 + 1.5 * H;
  const double f = pi / W;
  const double k = 8 * s.cloudDepth / (1.34 * H);
  const int steps = draft ? 6 : 12;
  constexpr std::array<int, 4> directionsByQuality{8, 16, 32, 64};
  const int N = draft ? 8 : directionsByQuality[static_cast<std::size_t>(s.cloudPathQuality)];
  const int orders = static_cast<int>(std::max(1L, std::min(std::lround(s.cloudBounces), 32L)));
  const bool groundBounce = s.cloudGroundBounce != 0;
  const V L = sunDirection;
  const V light = fromRgb(s.lightColor);
  // Without sunlight, and without lava light bounced up, no order gathers
  // anything: the grid stays black.
  const bool sunlit = s.intensity > 0;
  if (!sunlit && !(groundBounce && s.kind == 3 && s.emission > 0)) return;

  // The albedos share a table with the previous order's light, which the
  // later orders read together.
  std::vector<V> positions(cells);
  std::vector<CellPair> albedoAndLight(cells);
  std::vector<V> direct(cells);
  std::vector<V> current(cells);
  std::shared_ptr<const Pyramid> sunPyramid;
  if (cloudSun) sunPyramid = makePyramid(cloudSun, volumeColumns, volumeLayers);

  std::vector<V> directions(static_cast<std::size_t>(N));
  for (int m = 0; m < N; ++m) {
    const double z = 1 - (2.0 * m + 1) / N;
    const double sm = std::sqrt(1 - z * z);
    directions[static_cast<std::size_t>(m)] = {std::cos(m * goldenAngle) * sm,
                                               std::sin(m * goldenAngle) * sm, z};
  }
  const std::vector<double> weights = normalizedCloudPhase(directions, {0, 1, 0});

  // The work items of every loop: one row of one layer each (item j R + a),
  // whose cells lie together in the grid from cell W item on. Each writes
  // only its own cells and sums each cell's directions in order, so any
  // schedule gives the same bits. Every column of a pole row is the pole
  // itself, with the same tangents: its first column is computed and copied.
  const std::size_t items = static_cast<std::size_t>(R) * K;
  const auto rowOf = [&](std::size_t item) { return static_cast<int>(item % R); };
  const auto layerOf = [&](std::size_t item) { return static_cast<int>(item / R); };
  const auto isPole = [&](std::size_t item) { return rowOf(item) == 0 || rowOf(item) == R - 1; };
  const auto itemColumns = [&](std::size_t item) { return isPole(item) ? 1 : W; };
  const auto itemRays = [&](std::size_t item) {
    return static_cast<std::size_t>(itemColumns(item)) * N;
  };
  const auto forEach = [&](std::size_t count, auto&& work) {
    foundation::boundedParallel(
        static_cast<std::uint64_t>(count), 1, progress,
        [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& stop) {
          for (std::uint64_t item = begin; item < end; ++item) {
            if (stop.load()) return;
            work(static_cast<std::size_t>(item));
          }
        });
  };
  const auto copyPole = [&](std::size_t item, auto& table) {
    std::fill_n(table.begin() + item * W + 1, W - 1, table[item * W]);
  };

  // The direct source: the cloud albedo times the sun's irradiance after
  // air, clouds, ring and moons, averaged over the cell's four Gauss points.
  const double sqrt3 = std::sqrt(3.0);
  forEach(items, [&](std::size_t item) {
    const int a = rowOf(item);
    const int j = layerOf(item);
    const bool pole = isPole(item);
    const double tau = 2.0 * a / (R - 1) - 1;
    const double halfLatitude = (0.28 + 1.44 * std::fabs(tau)) * pi / (2 * (R - 1));
    const double rj = rIn + (rOut - rIn) * j / (K - 1);
    const double sunLayer = static_cast<double>(volumeLayers - 1) * j / (K - 1);
    for (int i = 0; i < itemColumns(item); ++i) {
      const V u = solar_grid::cellDirection(i, a, W, R);
      const V cell = rj * u;
      const V world = solar_grid::fromSunFrame(cell, sunFrameX, L, sunFrameZ);
      const std::size_t index = item * W + static_cast<std::size_t>(i);
      positions[index] = cell;
      const V albedo = cloudAlbedo(toLocal(world));
      albedoAndLight[index].setAlbedo(albedo);

      if (!sunlit) continue;
      const V n = world / length(world);
      const double lon = pole ? 0 : solar_grid::columnLongitude(i, W);
      const V e = std::cos(lon) * sunFrameX - std::sin(lon) * sunFrameZ;
      const V t = cross(n, e);
      const double halfLongitude = std::hypot(u.x, u.z) * pi / W;
      V sum;
      for (const double sp : {-1.0, 1.0}) {
        for (const double sl : {-1.0, 1.0}) {
          const V m = n + sp * halfLatitude / sqrt3 * t + sl * halfLongitude / sqrt3 * e;
          const V q = rj * m / std::max(length(m), 1e-12);
          const V T = sunTransmission(q);
          if (!(dot(T, T) > 0)) continue;
          const double c =
              sunPyramid ? samplePyramid(*sunPyramid, toWeather(toLocal(q)), sunLayer, f)
                         : std::exp(-cloudSunDepth(q, 16, L));
          sum += c * ringShadow(q) * moonVisibility(q, L, -1) * T;
        }
      }
      direct[index] = pi * s.intensity / 4 * sum * albedo * light;
    }
    if (pole) {
      copyPole(item, positions);
      copyPole(item, albedoAndLight);
      copyPole(item, direct);
    }
  });
  // The coarse levels of the sun grid serve the direct source alone; they
  // are freed before the recording takes its room.
  sunPyramid.reset();

  const std::size_t rowStride = static_cast<std::size_t>(W);
  const std::size_t layerStride = static_cast<std::size_t>(R) * W;

  // The light gathered at a cell from direction m in one order, marching the
  // ray; the first order can record its steps through cloud for the later
  // orders. Steps without cloud add exactly nothing and are neither read nor
  // recorded.
  const auto march = [&](V cell, double Q, int m, int order, StepWriter* record) {
    const V d = directions[static_cast<std::size_t>(m)];
    const RayPath path = rayPath(cell, Q, d, rIn, rOut);
    double T = 1;
    V G;
    for (int piece = 0; piece < path.pieceCount; ++piece) {
      const double t0 = path.pieces[static_cast<std::size_t>(piece)].t0;
      const double dt = (path.pieces[static_cast<std::size_t>(piece)].t1 - t0) / steps;
      for (int h = 0; h < steps; ++h) {
        const V x = cell + (t0 + (h + 0.5) * dt) * d;
        const V xl = toLocal(solar_grid::fromSunFrame(x, sunFrameX, L, sunFrameZ));
        const double opticalDepth = filteredCloudDensity(xl, f) * k * dt;
        if (opticalDepth == 0) continue;
        const double weight = T * -std::expm1(-opticalDepth);
        const GridPoint at = gridPoint(x, W, R, K, H);
        const LightTap tap = tapAt(at, W, R, K);
        const V source = order == 1 ? fetch(direct, tap, rowStride, layerStride) *
                                          weights[static_cast<std::size_t>(m)]
                                    : fetchProduct(albedoAndLight, tap, rowStride, layerStride);
        G += weight * source;
        if (record) record->write(piece * steps + h, weight, at);
        T *= std::exp(-opticalDepth);
      }
    }
    if (order == 1 && path.hitsGround && groundBounce) {
      const V g = cell + path.tg * d;
      const V onGround = g / std::max(length(g), 1e-12);
      G += T * groundRadiance(solar_grid::fromSunFrame(onGround, sunFrameX, L, sunFrameZ));
    }
    return G;
  };

  // The same sums from a record: the steps read the grid at their recorded
  // points, or at the points found again from the ray and the step's place.
  const auto replaySteps = [&](std::uint32_t mask, const double*& values) {
    V G;
    for (int n = std::popcount(mask); n > 0; --n, values += 4) {
      const LightTap tap = tapAt({values[1], values[2], values[3]}, W, R, K);
      G += values[0] * fetchProduct(albedoAndLight, tap, rowStride, layerStride);
    }
    return G;
  };
  const auto replayWeights = [&](V cell, double Q, int m, std::uint32_t mask,
                                 const double*& values) {
    V G;
    if (mask == 0) return G;
    const V d = directions[static_cast<std::size_t>(m)];
    const RayPath path = rayPath(cell, Q, d, rIn, rOut);
    for (int piece = 0; piece < path.pieceCount; ++piece) {
      const double t0 = path.pieces[static_cast<std::size_t>(piece)].t0;
      const double dt = (path.pieces[static_cast<std::size_t>(piece)].t1 - t0) / steps;
      for (int h = 0; h < steps; ++h) {
        if (!((mask >> (piece * steps + h)) & 1)) continue;
        const V x = cell + (t0 + (h + 0.5) * dt) * d;
        const LightTap tap = lightTap(x, W, R, K, H);
        G += *values++ * fetchProduct(albedoAndLight, tap, rowStride, layerStride);
      }
    }
    return G;
  };

  // Recording pays when more than one order follows the first. Each item
  // first counts the steps its rays take through the shell, the most it can
  // record.
  const bool recording = orders > 2;
  cloud_light_recording::Probe* const probe = installedProbe;
  Recording recorder(probe ? probe->budget : recordedStepBudget);
  std::vector<ItemRecord> records(items);
  std::vector<std::size_t> shellSteps(items, 0);
  std::vector<std::size_t> cloudSteps(items, 0);
  if (recording) {
    forEach(items, [&](std::size_t item) {
      std::size_t count = 0;
      for (int i = 0; i < itemColumns(item); ++i) {
        const V cell = positions[item * W + static_cast<std::size_t>(i)];
        const double Q = dot(cell, cell);
        for (const V d : directions) {
          count += static_cast<std::size_t>(rayPath(cell, Q, d, rIn, rOut).pieceCount * steps);
        }
      }
      shellSteps[item] = count;
    });
    std::size_t allWeights = 0;
    for (std::size_t item = 0; item < items; ++item) {
      allWeights += recordBytes(Kept::weights, itemRays(item), shellSteps[item]);
    }
    recorder.promiseWeights(allWeights);
  }

  // The first order marches every ray and records what its item may keep.
  const auto firstOrder = [&](std::size_t item) {
    ItemRecord& record = records[item];
    if (recording) record = recorder.open(itemRays(item), shellSteps[item]);
    StepWriter writer{record.kept, nullptr, record.values.get()};
    std::size_t ray = 0;
    for (int i = 0; i < itemColumns(item); ++i) {
      const std::size_t index = item * W + static_cast<std::size_t>(i);
      const V cell = positions[index];
      const double Q = dot(cell, cell);
      V gathered;
      for (int m = 0; m < N; ++m, ++ray) {
        writer.mask = record.masks ? &record.masks[ray] : nullptr;
        gathered += march(cell, Q, m, 1, writer.mask ? &writer : nullptr);
      }
      current[index] = gathered / N;
    }
    if (record.kept != Kept::nothing) {
      cloudSteps[item] = static_cast<std::size_t>(writer.values - record.values.get()) /
                         doublesPerStep(record.kept);
      recorder.close(record, itemRays(item), shellSteps[item], cloudSteps[item]);
    }
  };

  // A later order replays what its item kept, or marches again.
  const auto laterOrder = [&](std::size_t item, int order) {
    const std::size_t first = item * W;
    const ItemRecord& record = records[item];
    const double* values = record.values.get();
    std::size_t ray = 0;
    for (int i = 0; i < itemColumns(item); ++i) {
      const std::size_t index = first + static_cast<std::size_t>(i);
      const V cell = positions[index];
      const double Q = dot(cell, cell);
      V gathered;
      for (int m = 0; m < N; ++m, ++ray) {
        switch (record.kept) {
          case Kept::steps:
            gathered += replaySteps(record.masks[ray], values);
            break;
          case Kept::weights:
            gathered += replayWeights(cell, Q, m, record.masks[ray], values);
            break;
          case Kept::nothing:
            gathered += march(cell, Q, m, order, nullptr);
            break;
        }
      }
      current[index] = gathered / N;
    }
  };

  // The items go out dearest first, so that no worker is left with a long
  // item at the end: by the steps they take in the first order, in the later
  // ones by what they replay or march, at roughly the instructions a step
  // costs each way.
  std::vector<std::size_t> sequence(items);
  std::vector<std::size_t> cost(items);
  const auto sortByCost = [&] {
    std::iota(sequence.begin(), sequence.end(), std::size_t{0});
    std::stable_sort(sequence.begin(), sequence.end(),
                     [&](std::size_t p, std::size_t q) { return cost[p] > cost[q]; });
  };
  for (std::size_t item = 0; item < items; ++item) cost[item] = shellSteps[item];
  sortByCost();

  for (int order = 1; order < orders; ++order) {
    forEach(items, [&](std::size_t position) {
      const std::size_t item = sequence[position];
      if (order == 1) {
        firstOrder(item);
      } else {
        laterOrder(item, order);
      }
      if (isPole(item)) copyPole(item, current);
    });
    for (std::size_t index = 0; index < cells; ++index) {
      cloudLight[index] += current[index];
      albedoAndLight[index].setLight(current[index]);
    }
    if (order == 1) {
      for (std::size_t item = 0; item < items; ++item) {
        switch (records[item].kept) {
          case Kept::steps:
            cost[item] = 240 * cloudSteps[item];
            break;
          case Kept::weights:
            cost[item] = 540 * cloudSteps[item];
            break;
          case Kept::nothing:
            cost[item] = 1400 * shellSteps[item];
            break;
        }
      }
      sortByCost();
    }
  }

  if (probe) {
    probe->peakBytes = recorder.peak();
    probe->itemsKeepingSteps = 0;
    probe->itemsKeepingWeights = 0;
    for (const ItemRecord& record : records) {
      if (record.kept == Kept::steps) ++probe->itemsKeepingSteps;
      if (record.kept == Kept::weights) ++probe->itemsKeepingWeights;
    }
    probe->items = static_cast<int>(items);
  }
}

}  // namespace planets
