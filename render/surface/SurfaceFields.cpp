#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

#include "render/Smoothstep.h"
#include "render/surface/SurfaceMap.h"

namespace planets {

namespace {

constexpr double pi = std::numbers::pi;

V normalized(V v) { return v / std::max(length(v), 1e-12); }

// Bilinear look-up of one level of the surface map at u, the fraction of
// the width east of longitude -180 degrees, and v, the fraction of the
// height north of latitude -90 degrees.
V lookupLevel(const Renderer::SurfaceMap& map, int level, double u, double v) {
  const std::vector<V>& texels = map.levels[level];
  const int w = map.width >> level;
  const int half = w / 2;

  const double x = w * u;
  const double floorX = std::floor(x);
  // Every level's width is a power of two, so wrapping a column is a mask:
  // the same column as wrapColumn, without its integer divisions.
  const int c0 = static_cast<int>(floorX) & (w - 1);
  const int c1 = (c0 + 1) & (w - 1);
  const double fx = x - floorX;

  const double y = half * v;
  const int r0 = std::min(static_cast<int>(std::floor(y)), half - 1);
  const double fy = y - r0;

  const auto at = [&](int r, int c) { return texels[static_cast<std::size_t>(r) * w + c]; };
  return (1 - fy) * ((1 - fx) * at(r0, c0) + fx * at(r0, c1)) +
         fy * ((1 - fx) * at(r0 + 1, c0) + fx * at(r0 + 1, c1));
}

// The two map levels a footprint reads and the blend between them. The level
// depends on the footprint alone, so the look-ups of one sample that share a
// footprint find it once.
struct MapLevel {
  int g = 0;
  double f = 0;
};

MapLevel mapLevel(const Renderer::SurfaceMap& map, double sampleFootprint) {
  // The level follows the footprint in level-0 texels along the equator,
  // whatever the latitude.
  const int last = static_cast<int>(map.levels.size()) - 1;
  const double lod = std::clamp(std::log2(std::max(map.width * sampleFootprint / (2 * pi), 1.0)),
                                0.0, static_cast<double>(last));
  const int g = static_cast<int>(std::floor(lod));
  return {g, lod - g};
}

// surfaceFields on a world with a map, at the level found for the footprint.
V mappedFields(const Renderer& renderer, V p, double sampleFootprint, MapLevel level) {
  const Renderer::SurfaceMap& map = *renderer.surfaceMap;
  const int last = static_cast<int>(map.levels.size()) - 1;
  // Both levels are read at one map position, found once.
  const double u = std::atan2(p.x, p.z) / (2 * pi) + 0.5;
  const double v = std::asin(std::clamp(p.y, -1.0, 1.0)) / pi + 0.5;
  V fields = lookupLevel(map, level.g, u, v);
  if (level.f > 0) {
    fields = (1 - level.f) * fields + level.f * lookupLevel(map, std::min(level.g + 1, last), u, v);
  }

  // Below the crater density at which the map is fully present, it fades in
  // over the procedural terrain; ice worlds always use it in full.
  const Settings& s = renderer.settings;
  if (s.kind == 2 || s.craters >= 0.06) return fields;
  const double r = smoothstep(0, 0.06, s.craters);
  return {(1 - r) * renderer.baseElevation(p, sampleFootprint) + r * fields.x, r * fields.y,
          r * fields.z};
}

}  // namespace

V Renderer::surfaceFields(V p, double sampleFootprint) const {
  if (!surfaceMap) return {baseElevation(p, sampleFootprint), 0, 0};
  return mappedFields(*this, p, sampleFootprint, mapLevel(*surfaceMap, sampleFootprint));
}

double Renderer::elevation(V p, double sampleFootprint) const {
  return surfaceFields(p, sampleFootprint > 0 ? sampleFootprint : footprint).x;
}

V Renderer::surfaceNormal(V p, double sampleFootprint, double flat) const {
  if (flat >= 1 || settings.relief <= 0) return p;
  const double h = std::max(0.65 * sampleFootprint, 0.0015);
  const double lookupFootprint = sampleFootprint > 0 ? sampleFootprint : footprint;

  const V axis = std::abs(p.y) < 0.95 ? V{0, 1, 0} : V{1, 0, 0};
  const V t = normalized(cross(axis, p));
  const V b = cross(p, t);
  const MapLevel level = surfaceMap ? mapLevel(*surfaceMap, lookupFootprint) : MapLevel{};
  const auto height = [&](V q) {
    const V d = normalized(q);
    return surfaceMap ? mappedFields(*this, d, lookupFootprint, level).x
                      : baseElevation(d, lookupFootprint);
  };
  const double eastUp = height(p + h * t);
  const double eastDown = height(p - h * t);
  const double northUp = height(p + h * b);
  const double northDown = height(p - h * b);
  const double gt = (eastUp - eastDown) / (2 * h);
  const double gb = (northUp - northDown) / (2 * h);
  const double k = (1 - flat) * settings.relief * 0.065;
  return normalized(p - k * (gt * t + gb * b));
}

double Renderer::terrainVisibility(V p, V sun, double sampleFootprint) const {
  const double c = dot(p, sun);
  const double sunElevation = std::asin(std::clamp(c, -1.0, 1.0));
  const double sunRadius = settings.sunDiameter * pi / 360;
  const double horizonOnly = smoothstep(-sunRadius, sunRadius, sunElevation);
  if (!surfaceMap || settings.relief <= 0) return horizonOnly;
  if (c > 0.5) return 1;
  if (c < -0.15) return 0;

  const V towardSun = normalized(sun - c * p);
  const double lookupFootprint = sampleFootprint > 0 ? sampleFootprint : footprint;
  const MapLevel level = mapLevel(*surfaceMap, lookupFootprint);
  const auto radius = [&](double elevation) { return 1 + 0.065 * settings.relief * (elevation - 0.5); };
  const auto radiusAt = [&](V q) { return radius(mappedFields(*this, q, lookupFootprint, level).x); };
  const double r0 = radiusAt(p);

  // March outwards along the great circle towards the sun in 32 angular
  // steps spaced geometrically from F to 0.3 radians; the terrain horizon is
  // the highest elevation angle met.
  const double first = std::max(0.35 * sampleFootprint, 0.001);
  const double growth = std::max(0.3 / first, 1.0);
  const auto stepAngle = [&](int i) { return first * std::pow(growth, i / 31.0); };
  const double w = 0.22 * sampleFootprint + sunRadius;

  // The march stops once the rest of it cannot change the result. Beyond
  // step a, no terrain rises above the elevation angle of the highest the map
  // can hold (the procedural terrain it fades in over stays within [0, 1]),
  // seen at a itself: for terrain at or above r0 that angle only falls as a
  // grows. Its test, in tangents, keeps margins far above the roundings.
  const double highestElevation = settings.kind == 2 || settings.craters >= 0.06
                                      ? surfaceMap->highestElevation
                                      : std::max(surfaceMap->highestElevation, 1.0);
  const double highest = radius(highestElevation + 1e-9);
  const bool bounded = r0 > 0 && highest >= r0 && first < 0.3;
  double boundedHorizon = std::numeric_limits<double>::quiet_NaN();
  double tanBelowHorizon = 0;

  double horizon = -0.01;
  double a = stepAngle(0);
  double sinA = std::sin(a);
  double cosA = std::cos(a);
  for (int i = 0; i < 32; ++i) {
    const double ri = radiusAt(sinA * towardSun + cosA * p);
    horizon = std::max(horizon, std::atan2(cosA * ri - r0, sinA * ri));
    // The sun already under the horizon's whole soft edge stays there.
    if (i == 31 || sunElevation <= horizon - w) break;
    a = stepAngle(i + 1);
    sinA = std::sin(a);
    cosA = std::cos(a);
    if (bounded && horizon < 1.5) {
      if (horizon != boundedHorizon) {
        boundedHorizon = horizon;
        tanBelowHorizon = std::tan(horizon - 2e-9);
      }
      if (cosA * highest - r0 < tanBelowHorizon * (sinA * highest)) break;
    }
  }

  const double visible = smoothstep(horizon - w, horizon + w, sunElevation);
  if (settings.kind == 2) return visible;
  // The terrain shadow fades in with the crater density, like the map.
  const double j = smoothstep(0, 0.06, settings.craters);
  return j * visible + (1 - j) * horizonOnly;
}

}  // namespace planets
