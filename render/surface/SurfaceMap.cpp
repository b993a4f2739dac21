/*
 * Builds the lat-long map of elevation, mask and ejecta that the surface look-ups read, and shares
 * finished maps between renderers through one static cache. A build fills level 0 with terrain,
 * basins and ice faults, adds the craters, evens out the pole rows, averages down to coarser
 * levels and records the highest elevation. That order matters, because the terrain pass
 * overwrites whole texels and crater stamping reads the mask it leaves. Both parallel passes split
 * the map by rows, so no two work items write the same texel, and random draws are hashed from
 * counters, so they do not depend on thread timing.
 */
#include "render/surface/SurfaceMap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "foundation/BoundedParallel.h"
#include "render/Hash.h"
#include "render/MapCache.h"
#include "render/Pyramid.h"
#include "render/Smoothstep.h"

namespace planets {

namespace {

constexpr double pi = std::numbers::pi;
// Must stay a power of two: the levels are made by repeated halving, and the look-ups wrap columns
// with a mask of width - 1.
constexpr int mapWidth = 2048;
constexpr int mapHalf = mapWidth / 2;
// The extra row gives both poles a row of their own: row 0 is latitude -90 degrees, row 512 the
// equator, row 1024 +90 degrees.
constexpr int mapRows = mapHalf + 1;
// The map is shaped at a fixed fine footprint, independent of any frame.
constexpr double mapFootprint = 0.001;
constexpr int faultCount = 22;

double sq(double x) { return x * x; }

// The direction of every level-0 texel, from per-row and per-column sines
// and cosines; the pole rows are the poles exactly.
class TexelDirections {
 public:
  // Tabulating by row and by column replaces trigonometry for each of two million texels. Row 256
  // gives (0.25 - 0.5) * pi, latitude -45 degrees; column 1536 gives longitude +90 degrees, which
  // is +x.
  TexelDirections() {
    for (int r = 0; r < mapRows; ++r) {
      const double latitude = (static_cast<double>(r) / mapHalf - 0.5) * pi;
      sinLatitude_[r] = std::sin(latitude);
      cosLatitude_[r] = std::cos(latitude);
    }
    for (int c = 0; c < mapWidth; ++c) {
      const double longitude = (static_cast<double>(c) / mapWidth - 0.5) * 2 * pi;
      sinLongitude_[c] = std::sin(longitude);
      cosLongitude_[c] = std::cos(longitude);
    }
  }

  V operator()(int r, int c) const {
    // The cosine of a rounded pi/2 is not exactly zero, so the tables would give a pole row
    // slightly different directions from column to column.
    if (r == 0) return {0, -1, 0};
    if (r == mapHalf) return {0, 1, 0};
    return {sinLongitude_[c] * cosLatitude_[r], sinLatitude_[r],
            cosLongitude_[c] * cosLatitude_[r]};
  }

 private:
  std::vector<double> sinLatitude_ = std::vector<double>(mapRows);
  std::vector<double> cosLatitude_ = std::vector<double>(mapRows);
  std::vector<double> sinLongitude_ = std::vector<double>(mapWidth);
  std::vector<double> cosLongitude_ = std::vector<double>(mapWidth);
};

// One straight fault of an ice world, following the small circle
// axis.q = offset over the part of it where tangent.p rises. Dividing a
// difference in axis.q by circleRadius, sqrt(1 - offset^2), makes it an
// angle from the circle.
struct Fault {
  V axis;
  // Unit vector at right angles to axis.
  V tangent;
  double offset = 0;
  double circleRadius = 1;
  // Angular scale of the trough and of the ridge on either side, in radians.
  double width = 0;
};

// Each fault takes four consecutive hash values from its own counter, so the set depends on the
// seed alone. Unsigned arithmetic wraps by definition, which the large multipliers rely on.
std::array<Fault, faultCount> makeFaults(std::uint32_t seed) {
  std::array<Fault, faultCount> faults;
  const std::uint32_t base = seed * 0x1432bu;
  for (std::uint32_t i = 0; i < faultCount; ++i) {
    const std::uint32_t counter = 4u + i * 0xac564b05u + base - 3u;
    const double u0 = unitHash(counter);
    const double u1 = unitHash(counter + 1u);
    const double u2 = unitHash(counter + 2u);
    const double u3 = unitHash(counter + 3u);
    const double z = 2 * u0 - 1;
    const double phi = 2 * pi * u1;
    const double s = std::sqrt(1 - z * z);
    Fault& fault = faults[i];
    fault.axis = {s * std::cos(phi), z, s * std::sin(phi)};
    // The helper changes near the y axis, where the cross product would shrink towards zero and
    // leave the tangent without a reliable direction.
    const V helper = std::abs(z) < 0.9 ? V{0, 1, 0} : V{1, 0, 0};
    const V side = cross(fault.axis, helper);
    fault.tangent = side / std::max(length(side), 1e-12);
    // With hash values from 0 to 1 the offset stays within 0.25 of zero, so circleRadius is at
    // least 0.968 and can be divided by.
    fault.offset = 0.5 * (u2 - 0.5);
    fault.circleRadius = std::sqrt(1 - fault.offset * fault.offset);
    fault.width = 0.0012 + 0.0024 * u3;
  }
  return faults;
}

// The count is of candidates, of which drawCraters keeps those the density lets in. The base
// radius is in planet radii and is scaled for each crater by a factor from 0.55 to 1.5.
struct CraterClass {
  int count;
  double baseRadius;
};

// Largest first: the small craters land on the rims of the large ones.
constexpr std::array<CraterClass, 4> craterClasses{
    {{32, 0.17}, {250, 0.058}, {2200, 0.02}, {18000, 0.0068}}};

// One impact crater, drawn once and stamped row band by row band.
struct Crater {
  double presence = 0;
  V centre;
  V east;
  V north;
  double radius = 0;
  double sizeFactor = 0;
  // In map elevation units, like the first channel of a texel.
  double depth = 0;
  double degradation = 0;
  bool rayed = false;
  // The distance from the centre, in crater radii, beyond which nothing is stamped.
  double reach = 0;
  double psi = 0;
  // The bounding box in level 0, rows and columns inclusive; a column j is
  // texel column wrapColumn(j).
  int r0 = 0;
  int r1 = -1;
  int c0 = 0;
  int c1 = -1;
  double rimWidth = 0;
  double floorEdge = 0;
  double fresh = 0;
};

// Rows per item of the parallel stamping: small enough to balance the load
// of the crowded bands.
constexpr int stampBandRows = 4;

// Every crater that is present, in stamping order, with progress called every
// 64 craters of each class.
std::vector<Crater> drawCraters(std::uint32_t seed, double density, double weathering,
                                const std::function<void()>& progress) {
  std::vector<Crater> craters;
  const double presence = smoothstep(0, 0.06, density);
  for (std::uint32_t k = 0; k < craterClasses.size(); ++k) {
    const CraterClass& craterClass = craterClasses[k];
    for (int i = 0; i < craterClass.count; ++i) {
      if (i % 64 == 0) progress();
      // The stride 0x2717 is 10007, more than the count of any class before the last, so no two
      // candidates share an index: class 1 covers 10007 to 10256 and class 2 starts at 20014. A
      // larger count in an earlier class could break this.
      const std::uint32_t counter =
          (k * 0x2717u + static_cast<std::uint32_t>(i)) * 0xac564b05u + seed * 0x2c9277b5u;
      // Draws are picked by number, not in sequence, so leaving out draw(6) for the smallest class
      // does not change draw(8), and a skipped candidate does not shift the others.
      const auto draw = [counter](std::uint32_t n) { return unitHash(counter + n); };

      const double u1 = draw(1);
      // Each candidate has its own threshold u1 and grows in around it instead of popping up. At
      // density 0.5, one with u1 = 0.5 is at half strength, while one with u1 = 0.6 is absent
      // because its fade starts at 0.535.
      const double P = presence * smoothstep(u1 - 0.065, u1 + 0.065, density);
      if (P == 0) continue;

      Crater& crater = craters.emplace_back();
      crater.presence = P;
      const double z = 2 * draw(2) - 1;
      const double phi = 2 * pi * draw(3);
      const double s = std::sqrt(1 - z * z);
      crater.centre = {s * std::sin(phi), z, s * std::cos(phi)};
      const double latitude = std::asin(z);
      const double longitude = std::atan2(crater.centre.x, crater.centre.z);
      // This is the y axis crossed with the centre. Its length is the cosine of the latitude,
      // hence the floor on the divisor for a crater at a pole.
      const V eastward{crater.centre.z, 0, -crater.centre.x};
      crater.east = eastward / std::max(length(eastward), 1e-12);
      crater.north = cross(crater.centre, crater.east);

      crater.radius = craterClass.baseRadius * (0.55 + 0.95 * draw(4));
      crater.sizeFactor = smoothstep(0.025, 0.1, crater.radius);
      // Small craters are 0.18 radii deep and large ones 0.085; dividing by 0.065 turns planet
      // radii into elevation units. A radius of 0.17 has sizeFactor 1 and gives 0.085 * 0.17 /
      // 0.065, about 0.222.
      crater.depth = (0.18 - 0.095 * crater.sizeFactor) * crater.radius / 0.065;
      crater.degradation = std::clamp(0.65 * (draw(5) + weathering) - 0.15, 0.0, 1.0);
      crater.rayed = k <= 2 && draw(6) > 0.87;
      crater.reach = crater.rayed ? 4.5 : 1.8;
      crater.psi = 2 * pi * draw(8);

      const double angularReach = crater.reach * crater.radius;
      crater.r0 = std::max(
          0, static_cast<int>(std::floor((latitude - angularReach + pi / 2) / pi * mapHalf)));
      crater.r1 = std::min(
          mapHalf, static_cast<int>(std::ceil((latitude + angularReach + pi / 2) / pi * mapHalf)));
      // A circle of fixed angular size spans more longitude away from the equator: at latitude 60
      // degrees a reach of 0.1 needs about 0.201 radians either side. Once it touches a pole it
      // takes in every longitude.
      const double halfWidth =
          std::abs(latitude) + angularReach >= pi / 2
              ? pi
              : std::asin(std::min(1.0, std::sin(angularReach) / std::cos(latitude)));
      // These may fall below 0 or beyond the last column for a crater across the 180 degree
      // meridian; stampCrater wraps them.
      crater.c0 = static_cast<int>(std::floor((longitude - halfWidth + pi) / (2 * pi) * mapWidth));
      crater.c1 = static_cast<int>(std::ceil((longitude + halfWidth + pi) / (2 * pi) * mapWidth));
      // A box wider than the map would visit some texels twice and stamp the crater on them twice,
      // so it becomes exactly one full turn.
      if (crater.c1 - crater.c0 >= mapWidth) {
        crater.c0 = 0;
        crater.c1 = mapWidth - 1;
      }

      crater.rimWidth = 0.07 + 0.13 * crater.degradation;
      crater.floorEdge = 0.18 + 0.28 * crater.sizeFactor;
      crater.fresh = (1 - crater.degradation) * (1 - crater.degradation);
    }
  }
  return craters;
}

// Adds one crater's relief and ejecta to rows first..last of its box.
void stampCrater(const Crater& crater, int first, int last, bool ice,
                 const TexelDirections& direction, std::vector<V>& texels) {
  const double degradation = crater.degradation;
  const double sizeFactor = crater.sizeFactor;
  const double psi = crater.psi;
  // A band that misses the crater arrives with first greater than last, and the loop does nothing.
  for (int r = first; r <= last; ++r) {
    for (int j = crater.c0; j <= crater.c1; ++j) {
      const int c = wrapColumn(j, mapWidth);
      const V p = direction(r, c);
      const double x = length(p - crater.centre) / crater.radius;
      if (x > crater.reach) continue;
      const double theta = std::atan2(dot(p, crater.north), dot(p, crater.east));
      // Shifts the outline by at most 4 percent so that rims are not perfect circles. Whole
      // multiples of theta keep it continuous where atan2 jumps from pi to -pi.
      const double xw =
          x * (1 + 0.025 * std::sin(5 * theta + psi) + 0.015 * std::sin(9 * theta - psi));

      V& t = texels[static_cast<std::size_t>(r) * mapWidth + c];
      // Worn craters fade inside dark basins on rocky worlds, down to 0.35 of their strength at
      // full mask and degradation. The mask is only read here, so earlier craters do not affect
      // this factor.
      const double amplitude =
          ice ? crater.presence
              : crater.presence * (1 - 0.65 * Renderer::SurfaceMap::mask(t) * degradation);
      const double rim =
          (0.18 - 0.08 * degradation) * std::exp(-sq((xw - 1) / crater.rimWidth));
      const double bowl = 1 - smoothstep(crater.floorEdge, 0.98, xw);
      const double peak = 0.36 * sizeFactor * (1 - 0.7 * degradation) * std::exp(-sq(xw / 0.17));
      const double terraces = 0.035 * sizeFactor * (1 - degradation) * smoothstep(0.4, 0.6, xw) *
                              (1 - smoothstep(0.75, 0.98, xw)) * std::sin(32 * xw + psi);
      // At the centre of a fresh crater with sizeFactor 1 the rim and terraces vanish, leaving -1
      // + 0.36 = -0.64 of the depth; for a depth of 0.222 the floor drops by about 0.142.
      t.x += crater.depth * amplitude * (1 - 0.48 * degradation) * (rim - bowl + peak + terraces);

      double rays = 0;
      if (crater.rayed) {
        // Negative lobes are cut to zero first, since the fourth power would turn them into rays
        // too. That power also narrows the streaks: a pattern of 0.5 leaves only 0.0625.
        const double pattern =
            std::max(0.0, 0.3 * std::sin(19 * theta - psi) + 0.55 * std::sin(11 * theta + psi) +
                              0.15 * std::sin(29 * theta));
        rays = 0.8 * sq(sq(pattern)) * std::exp(-0.85 * (xw - 1)) * smoothstep(0.9, 1.3, xw);
      }
      t.z += amplitude * crater.fresh * (1 - smoothstep(3.3, 4.5, xw)) *
             (0.16 * std::exp(-sq((xw - 1.15) / 0.34)) + rays);
    }
  }
}

// The next coarser level: a (1, 2, 1) tent in both directions, columns
// wrapping, rows clamped at the last source row, then each pole row replaced
// by its own mean so that it stays constant along the row.
std::vector<V> halveLevel(const std::vector<V>& source, int w) {
  // The source has nw + 1 rows, so nw is its last row index. Target texel (r, j) is centred on
  // source texel (2r, 2j), which keeps all levels aligned at the same map position.
  const int nw = w / 2;
  const int rows = nw / 2 + 1;
  std::vector<V> target(static_cast<std::size_t>(nw) * rows);
  const auto at = [&](int r, int c) { return source[static_cast<std::size_t>(r) * w + c]; };
  for (int r = 0; r < rows; ++r) {
    const int rs = r == 0 ? 0 : std::min(2 * r - 1, nw);
    const int rm = std::min(2 * r, nw);
    const int rn = std::min(2 * r + 1, nw);
    for (int j = 0; j < nw; ++j) {
      const int cw = wrapColumn(2 * j - 1, w);
      const int cm = 2 * j;
      const int ce = wrapColumn(2 * j + 1, w);
      const auto row = [&](int sr) { return at(sr, cw) + 2.0 * at(sr, cm) + at(sr, ce); };
      // The weights add up to 4 in each direction, 16 in all, so a constant area keeps its value.
      target[static_cast<std::size_t>(r) * nw + j] = (row(rs) + 2.0 * row(rm) + row(rn)) / 16.0;
    }
  }
  // The tent mixes in the neighbouring row, which varies with longitude, so a pole row would
  // otherwise stop being one value.
  for (const int r : {0, rows - 1}) {
    V* row = target.data() + static_cast<std::size_t>(r) * nw;
    V sum;
    for (int j = 0; j < nw; ++j) sum += row[j];
    std::fill(row, row + nw, sum / nw);
  }
  return target;
}

}  // namespace

// Rocky worlds without craters, and kind 1 with craters, return early and leave surfaceMap as it
// is; while it is null, surfaceFields uses baseElevation alone. Ice worlds get a map even without
// craters, for their faults.
void Renderer::prepareSurface() {
  const bool ice = settings.kind == 2;
  if ((settings.craters <= 0 && !ice) || (settings.craters > 0 && settings.kind == 1)) return;

  using Cache = MapCache<7, std::shared_ptr<const SurfaceMap>>;
  static Cache cache(Cache::Limits{.capacity = 4});
  // Every setting that shapes the map must be in the key, or a renderer could be handed a map
  // built for different settings.
  const Cache::Key key{settings.seed,       settings.scale,  settings.detail, settings.craters,
                       settings.weathering, settings.basins, settings.kind};
  surfaceMap = cache.findOrBuild(key, [this] { return buildSurfaceMap(); });
}

std::shared_ptr<const Renderer::SurfaceMap> Renderer::buildSurfaceMap() const {
  const bool ice = settings.kind == 2;
  const std::uint32_t seed = truncatedSeed(settings.seed);
  const TexelDirections direction;

  auto map = std::make_shared<SurfaceMap>();
  map->width = mapWidth;
  std::vector<V>& texels = map->levels.emplace_back(static_cast<std::size_t>(mapWidth) * mapRows);
  const auto texel = [&](int r, int c) -> V& {
    return texels[static_cast<std::size_t>(r) * mapWidth + c];
  };

  // Terrain, basins and faults, one row per item.
  std::array<Fault, faultCount> faults{};
  if (ice) faults = makeFaults(seed);
  const double basinStrength = smoothstep(0, 0.08, settings.basins);
  foundation::boundedParallel(
      mapRows, 4, progress,
      [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& stop) {
        for (std::uint64_t row = begin; row < end; ++row) {
          // Polled once per row, so a stop request waits for no more than the row in hand.
          if (stop) return;
          const int r = static_cast<int>(row);
          for (int c = 0; c < mapWidth; ++c) {
            const V p = direction(r, c);
            const double basinNoise = fbm(2.4 * p + V{31, 9, 4}, 5, mapFootprint);
            // More basins lower the noise threshold: the edge runs from 0.59 to 0.65 near zero,
            // and from 0.39 to 0.45 at a setting of 1.
            double mask = basinStrength * smoothstep(0.59 - 0.2 * settings.basins,
                                                     0.65 - 0.2 * settings.basins, basinNoise);
            // Basins are both lower and flatter. A base elevation of 0.7 becomes 0.51 + 0.18 * 0.2
            // = 0.546 outside, and 0.51 + 0.05 * 0.2 - 0.045 = 0.475 at full mask.
            double elevation =
                0.51 + (0.18 - 0.13 * mask) * (baseElevation(p, mapFootprint) - 0.5) - 0.045 * mask;
            if (ice) {
              const V warp{fbm(5 * p + V{2, 7, 1}, 3, mapFootprint) - 0.5,
                           fbm(5 * p + V{9, 2, 4}, 3, mapFootprint) - 0.5,
                           fbm(5 * p + V{6, 2, 8}, 3, mapFootprint) - 0.5};
              // Bending the position, not the fault, makes straight faults wander; q is scaled
              // back to unit length so that its distance from the circle is still an angle.
              const V w = p + 0.045 * warp;
              const V q = w / std::max(length(w), 1e-12);
              double ridges = 0;
              double troughs = 0;
              for (const Fault& fault : faults) {
                const double d = std::abs(dot(fault.axis, q) - fault.offset) / fault.circleRadius;
                // Since d is unsigned, this one term raises a ridge on both sides, 2.1 widths from
                // the trough.
                const double ridge = std::exp(-sq((d - 2.1 * fault.width) / fault.width));
                const double trough = std::exp(-sq(d / fault.width));
                // The fault fades in from nothing at tangent.p = -0.25 to full strength at 0.3.
                const double reach = smoothstep(0, 1, (dot(fault.tangent, p) + 0.25) / 0.55);
                ridges += reach * ridge;
                troughs += reach * trough;
              }
              elevation += (0.0008 * ridges - 0.0012 * troughs) / 0.065;
              // Replaces the basin mask, whose effect on the elevation is already in. Crossing
              // faults can add up to more than 1, hence the clamp; the elevation keeps the full
              // sum.
              mask = std::clamp(troughs, 0.0, 1.0);
            }
            texel(r, c) = {elevation, mask, 0};
          }
        }
      });

  // Craters: their parameters are drawn serially, in order; then bands of
  // rows are stamped in parallel, each applying every crater that reaches it
  // in that same order, so each texel sums the same terms in the same order.
  const std::vector<Crater> craters = drawCraters(seed, settings.craters, settings.weathering, progress);
  // Rounding up gives 257 bands for 1025 rows, the last holding only row 1024.
  foundation::boundedParallel(
      (mapRows + stampBandRows - 1) / stampBandRows, 1, progress,
      [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& stop) {
        for (std::uint64_t band = begin; band < end; ++band) {
          if (stop) return;
          const int first = static_cast<int>(band) * stampBandRows;
          const int last = std::min(first + stampBandRows, mapRows) - 1;
          for (const Crater& crater : craters) {
            stampCrater(crater, std::max(crater.r0, first), std::min(crater.r1, last), ice,
                        direction, texels);
          }
        }
      });

  // Each pole is one point: its row takes the value of its first texel.
  std::fill(&texel(0, 0) + 1, &texel(0, 0) + mapWidth, texel(0, 0));
  std::fill(&texel(mapHalf, 0) + 1, &texel(mapHalf, 0) + mapWidth, texel(mapHalf, 0));

  // Comes after the pole rows are settled, since each level is averaged from the one before.
  // Growing levels can move its elements, so texels and texel must not be used from here on.
  for (int w = mapWidth; w > 8; w /= 2) {
    map->levels.push_back(halveLevel(map->levels.back(), w));
  }
  double highest = -std::numeric_limits<double>::infinity();
  for (const std::vector<V>& level : map->levels) {
    for (const V& t : level) highest = std::max(highest, SurfaceMap::elevation(t));
  }
  // terrainVisibility ends its march early on the strength of this bound, so a value that is too
  // low would lose shadows. Bilinear look-ups and blends between levels are weighted means and
  // stay under it, apart from rounding.
  map->highestElevation = highest;
  return map;
}

}  // namespace planets
