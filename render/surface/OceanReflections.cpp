#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

#include "foundation/BoundedParallel.h"
#include "render/Renderer.h"
#include "render/surface/SolarGrid.h"
#include "render/surface/Water.h"
#include "render/volume/CloudLight.h"

namespace planets {
namespace {

constexpr double pi = std::numbers::pi;

// Rays start this far above the unit sphere, so that the march never begins
// below the ground it ignores.
constexpr double rayLift = 1.0000001;

// The base-2 radical inverse of i: its 32 bits mirrored.
std::uint32_t reversedBits(std::uint32_t i) {
  i = (i << 16) | (i >> 16);
  i = ((i & 0x00ff00ffu) << 8) | ((i & 0xff00ff00u) >> 8);
  i = ((i & 0x0f0f0f0fu) << 4) | ((i & 0xf0f0f0f0u) >> 4);
  i = ((i & 0x33333333u) << 2) | ((i & 0xccccccccu) >> 2);
  i = ((i & 0x55555555u) << 1) | ((i & 0xaaaaaaaau) >> 1);
  return i;
}

bool isBlack(V c) { return c.x == 0 && c.y == 0 && c.z == 0; }

// The homogeneous step's transmittance integral (1 - e^(-sigma dt))/sigma,
// or dt where nothing attenuates.
double stepWeight(double sigma, double dt) {
  return sigma > 0 ? -std::expm1(-sigma * dt) / sigma : dt;
}

}  // namespace

// Single scattering of the sun along o + t d through the air and cloud
// shells, without a ground test: the break points at every shell keep each
// segment's midpoint steps inside one layer of the air and cloud profiles.
V Renderer::reflectedSky(V o, V d) const {
  const Settings& s = settings;
  const double H = s.cloudHeight;
  const double A = s.atmoHeight;
  const double outer =
      std::max(s.clouds > 0 ? 1 + 1.5 * H : 1.0, s.atmosphere > 0 ? 1 + 8 * A : 1.0);
  const double b = dot(o, d);
  const double oo = dot(o, o);
  const double disc = b * b + outer * outer - oo;
  if (disc <= 0) return {};
  const double tExit = std::sqrt(disc) - b;
  if (tExit <= 0) return {};

  const double cloudBase = 1 + 0.16 * H;
  const double cloudTop = 1 + 1.5 * H;
  const std::array<double, 10> shells{cloudBase,     1 + H,         cloudTop,    1 + 0.15 * A,
                                      1 + 0.5 * A,   1 + A,         1 + 2 * A,   1 + 3.2 * A,
                                      1 + 5 * A,     1 + 8 * A};
  std::array<double, 12> breaks{};
  int count = 0;
  breaks[count++] = 0;
  breaks[count++] = tExit;
  for (const double R : shells) {
    const double q = R * R + b * b - oo;
    if (q <= 0) continue;
    const double t = std::sqrt(q) - b;
    if (0 < t && t < tExit) breaks[count++] = t;
  }
  std::sort(breaks.begin(), breaks.begin() + count);

  const int quality = static_cast<int>(s.quality);
  const int cloudSteps = quality == 0 ? 6 : (quality == 1 ? 24 : 40);
  const int airSteps = quality == 0 ? 4 : 8;
  const double kc = s.cloudDepth * 8 / (s.cloudHeight * 1.34);
  const V L = sunDirection;
  const double mu = dot(d, L);
  const double phase = pi * cloudPhase(std::clamp(mu, -1.0, 1.0));
  const V light = fromRgb(s.lightColor);
  const V ambient{s.ambient, s.ambient, s.ambient};

  V radiance;
  V transmittance{1, 1, 1};
  for (int segment = 0; segment + 1 < count; ++segment) {
    const double t0 = breaks[segment];
    const double t1 = breaks[segment + 1];
    // An empty segment adds nothing and dims nothing.
    if (t0 == t1) continue;
    const double middle = length(o + ((t0 + t1) / 2) * d);
    const bool cloudy = cloudBase < middle && middle < cloudTop;
    const int steps = cloudy ? cloudSteps : airSteps;
    const double dt = (t1 - t0) / steps;
    for (int k = 0; k < steps; ++k) {
      const double t = t0 + (k + 0.5) * dt;
      const V P = o + t * d;
      const V local = toLocal(P);
      const double altitude = length(P) - 1;
      const double rho = cloudy ? cloudVolumeDensity(local) * kc : 0;
      const AirSample air = airAt(std::max(altitude, 0.0), mu);
      const V sigma = air.extinction + V{rho, rho, rho};
      if (sigma.x <= 0 && sigma.y <= 0 && sigma.z <= 0) continue;

      V sun = light * sunTransmission(P);
      if (!isBlack(sun)) {
        sun = sun * (s.intensity * cachedCloudSun(local) * ringShadow(P) * moonVisibility(P, L, -1));
      }
      V source = air.scatter * sun;
      if (rho > 0) {
        source += rho * cloudAlbedo(local) * (ambient + phase * sun + cloudIndirect(local));
      }
      const V w{stepWeight(sigma.x, dt), stepWeight(sigma.y, dt), stepWeight(sigma.z, dt)};
      radiance += transmittance * w * source;
      transmittance *= V{std::exp(-sigma.x * dt), std::exp(-sigma.y * dt), std::exp(-sigma.z * dt)};
    }
  }
  return radiance;
}

// Wave facets drawn from the slope distribution of the glint's BRDF on a
// fixed Hammersley set, each mirroring the viewer's ray into the sky; the
// weight is the BRDF over the sampling density, with the facets' shadowing.
V Renderer::sampleReflectedEnvironment(V n, V local, int count) const {
  if (n.z <= 0) return {};
  V wind;
  double sx = 0;
  double sy = 0;
  oceanSlopes(local, wind, sx, sy);
  const V view{0, 0, 1};
  const V b = cross(n, wind);
  const double viewShadowing = waveShadowing(n, wind, b, view, sx, sy);
  const V origin = rayLift * n;

  V sum;
  for (int i = 0; i < count; ++i) {
    const double u1 = (i + 0.5) / count;
    const double u2 = (reversedBits(static_cast<std::uint32_t>(i)) + 0.5) * 0x1p-32;
    const V m = sampleWindNormal(n, wind, sx, sy, u1, u2);
    const double mv = m.z;
    if (mv <= 0) continue;
    const V r = 2 * mv * m - view;
    const double nr = dot(n, r);
    if (nr <= 0) continue;
    const double reflectedShadowing = waveShadowing(n, wind, b, r, sx, sy);
    const double weight = waterFresnel(mv) * mv /
                          (dot(m, n) * n.z * (1 + viewShadowing + reflectedShadowing));
    sum += weight * reflectedSky(origin, r);
  }
  return sum / count;
}

void Renderer::prepareReflections() {
  const Settings& s = settings;
  if (s.oceanReflections == 0 || s.kind != 0 || !(s.sea > 0) ||
      !(s.clouds > 0 || s.atmosphere > 0) || !(s.intensity > 0)) {
    return;
  }
  const int W = solar_grid::columnsFor(0.32 * radiusPixels, 24, 192);
  const int H = solar_grid::rowsFor(W);
  reflectionColumns = W;
  reflectionRows = H;
  reflectionGrid.assign(static_cast<std::size_t>(W) * H, V{});

  constexpr std::array<int, 3> raysByQuality{4, 32, 64};
  const int rays = s.quality == 0 ? 4 : raysByQuality[static_cast<std::size_t>(s.reflectionQuality)];

  // Only the cells facing the viewer can be seen mirrored; the others stay 0.
  // One cell a work item: the grid has too few rows to share among the
  // workers, and the cells facing away cost nothing.
  foundation::boundedParallel(
      static_cast<std::uint64_t>(W) * H, 1, progress,
      [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& stop) {
        for (std::uint64_t cell = begin; cell < end; ++cell) {
          if (stop.load()) return;
          const int row = static_cast<int>(cell / W);
          const int i = static_cast<int>(cell % W);
          const V n = solar_grid::fromSunFrame(solar_grid::cellDirection(i, row, W, H), sunFrameX,
                                               sunDirection, sunFrameZ);
          if (n.z <= 0) continue;
          reflectionGrid[cell] = sampleReflectedEnvironment(n, toLocal(n), rays);
        }
      });
}

V Renderer::oceanEnvironment(V local) const {
  if (reflectionGrid.empty()) return {};
  const V n = toWorld(local);
  const solar_grid::Coordinates at = solar_grid::coordinates(
      solar_grid::toSunFrame(n, sunFrameX, sunDirection, sunFrameZ), reflectionColumns,
      reflectionRows);
  return solar_grid::reconstruct(reflectionGrid, reflectionColumns, reflectionRows, at, 0);
}

}  // namespace planets
