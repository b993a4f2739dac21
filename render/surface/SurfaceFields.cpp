#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "render/Pyramid.h"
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
  const int c0 = wrapColumn(static_cast<int>(floorX), w);
  const int c1 = (c0 + 1) % w;
  const double fx = x - floorX;

  const double y = half * v;
  const int r0 = std::min(static_cast<int>(std::floor(y)), half - 1);
  const double fy = y - r0;

  const auto at = [&](int r, int c) { return texels[static_cast<std::size_t>(r) * w + c]; };
  return (1 - fy) * ((1 - fx) * at(r0, c0) + fx * at(r0, c1)) +
         fy * ((1 - fx) * at(r0 + 1, c0) + fx * at(r0 + 1, c1));
}

}  // namespace

V Renderer::surfaceFields(V p, double sampleFootprint) const {
  if (!surfaceMap) return {baseElevation(p, sampleFootprint), 0, 0};

  // The level follows the footprint in level-0 texels along the equator,
  // whatever the latitude.
  const int last = static_cast<int>(surfaceMap->levels.size()) - 1;
  const double lod =
      std::clamp(std::log2(std::max(surfaceMap->width * sampleFootprint / (2 * pi), 1.0)), 0.0,
                 static_cast<double>(last));
  const int g = static_cast<int>(std::floor(lod));
  const double f = lod - g;
  // Both levels are read at one map position, found once.
  const double u = std::atan2(p.x, p.z) / (2 * pi) + 0.5;
  const double v = std::asin(std::clamp(p.y, -1.0, 1.0)) / pi + 0.5;
  V fields = lookupLevel(*surfaceMap, g, u, v);
  if (f > 0) fields = (1 - f) * fields + f * lookupLevel(*surfaceMap, std::min(g + 1, last), u, v);

  // Below the crater density at which the map is fully present, it fades in
  // over the procedural terrain; ice worlds always use it in full.
  if (settings.kind == 2 || settings.craters >= 0.06) return fields;
  const double r = smoothstep(0, 0.06, settings.craters);
  return {(1 - r) * baseElevation(p, sampleFootprint) + r * fields.x, r * fields.y, r * fields.z};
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
  const auto height = [&](V q) { return surfaceFields(normalized(q), lookupFootprint).x; };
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
  const auto radius = [&](V q) {
    return 1 + 0.065 * settings.relief * (surfaceFields(q, lookupFootprint).x - 0.5);
  };
  const double r0 = radius(p);

  // March outwards along the great circle towards the sun in 32 angular
  // steps spaced geometrically from F to 0.3 radians; the terrain horizon is
  // the highest elevation angle met.
  const double first = std::max(0.35 * sampleFootprint, 0.001);
  const double growth = std::max(0.3 / first, 1.0);
  double horizon = -0.01;
  for (int i = 0; i < 32; ++i) {
    const double a = first * std::pow(growth, i / 31.0);
    const double sinA = std::sin(a);
    const double cosA = std::cos(a);
    const double ri = radius(sinA * towardSun + cosA * p);
    horizon = std::max(horizon, std::atan2(cosA * ri - r0, sinA * ri));
  }

  const double w = 0.22 * sampleFootprint + sunRadius;
  const double visible = smoothstep(horizon - w, horizon + w, sunElevation);
  if (settings.kind == 2) return visible;
  // The terrain shadow fades in with the crater density, like the map.
  const double j = smoothstep(0, 0.06, settings.craters);
  return j * visible + (1 - j) * horizonOnly;
}

}  // namespace planets
