#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "render/Hash.h"
#include "render/Renderer.h"
#include "render/Smoothstep.h"

namespace planets {
namespace {

constexpr double pi = std::numbers::pi;

// The counter step between successive draws of one seed.
constexpr std::uint32_t drawStep = 747796405u;

constexpr int eddyCount = 72;
constexpr int cycloneCount = 9;

// The eddies cycle through these latitude belts (radians), nine to a belt.
constexpr std::array<double, 8> eddyBelts{-0.78, -0.54, -0.31, -0.13, 0.16, 0.34, 0.57, 0.8};

// A seeded draw in [0, 1], both ends reachable. The counter wraps modulo 2^32.
double draw(std::uint32_t counter) { return static_cast<double>(hash32(counter)) / 4294967295.0; }

// Appends the vortex centred at (longitude, latitude), in radians. A centre
// within rounding of a pole is put on the pole exactly, where the east
// tangent still follows the longitude.
void addVortex(std::vector<Renderer::Vortex>& list, double longitude, double latitude,
               double radiusA, double radiusB, double strength) {
  const double cl = std::cos(latitude);
  const double sl = std::sin(latitude);
  const double co = std::cos(longitude);
  const double so = std::sin(longitude);
  Renderer::Vortex vortex;
  if (std::fabs(cl) < 1e-12) {
    vortex.centre = {0, latitude >= 0 ? 1.0 : -1.0, 0};
  } else {
    vortex.centre = {so * cl, sl, co * cl};
  }
  vortex.east = {co, 0, -so};
  const V north = cross(vortex.centre, vortex.east);
  vortex.north = north / std::max(length(north), 1e-12);
  vortex.radiusA = radiusA;
  vortex.radiusB = radiusB;
  vortex.strength = strength;
  vortex.cosReach = std::cos(std::min(3 * std::max(radiusA, radiusB), pi / 2));
  list.push_back(vortex);
}

}  // namespace

// The weather pass. Both vortex lists are rebuilt here on every render and
// for every kind of world: the gas height pass, the gas colour and the cloud
// fields read them. The weather grid follows, on worlds that have one.
void Renderer::prepareWeather() {
  const Settings& s = settings;
  const std::uint32_t seed = truncatedSeed(s.seed);

  gasVortices.reserve(1 + eddyCount);
  addVortex(gasVortices, s.stormLongitude * pi / 180, s.stormLatitude * pi / 180, s.stormSize,
            0.56 * s.stormSize, 7 * s.storm);
  for (int i = 0; i < eddyCount; ++i) {
    const std::uint32_t first = seed + 5u * static_cast<std::uint32_t>(i) * drawStep;
    std::array<double, 5> u{};
    for (std::uint32_t m = 0; m < u.size(); ++m) u[m] = draw(first + m * drawStep);
    const double radiusA = 0.012 + 0.057 * u[2] * u[2];
    const double swirl = (1.4 + 1.8 * u[4]) * s.turbulence;
    addVortex(gasVortices, (u[0] - 0.5) * 2 * pi,
              eddyBelts[static_cast<std::size_t>(i) % eddyBelts.size()] + 0.08 * (u[1] - 0.5),
              radiusA, radiusA * (0.42 + 0.34 * u[3]), i % 2 == 0 ? swirl : -swirl);
  }

  // Even cyclones lie in the south and turn one way, odd ones in the north
  // and turn the other.
  weatherVortices.reserve(cycloneCount);
  for (int j = 0; j < cycloneCount; ++j) {
    const std::uint32_t first = seed + 234u + 4u * static_cast<std::uint32_t>(j) * drawStep;
    std::array<double, 3> q{};
    for (std::uint32_t m = 0; m < q.size(); ++m) q[m] = draw(first + m * drawStep);
    const bool south = j % 2 == 0;
    const double latitude = 0.2 + 0.65 * q[1];
    const double radiusA = 0.15 + 0.2 * q[2];
    addVortex(weatherVortices, (q[0] - 0.5) * 2 * pi, south ? -latitude : latitude, radiusA,
              0.85 * radiusA, (south ? 3 : -3) * s.cloudStructure);
  }

  prepareWeatherGrid();
}

// Each vortex turns the elliptical coordinates of p about its centre by an
// angle that falls off with the elliptical radius and reaches zero at r^2 = 9,
// so the warp is continuous. The cheap reach test comes first: most
// directions are far from most vortices.
V Renderer::warpVortices(V p, const std::vector<Vortex>& list) const {
  for (const Vortex& vortex : list) {
    const double h = dot(p, vortex.centre);
    if (vortex.cosReach > h) continue;
    const double u = dot(p, vortex.east) / vortex.radiusA;
    const double w = dot(p, vortex.north) / vortex.radiusB;
    const double r2 = u * u + w * w;
    if (r2 > 9) continue;
    const double angle = vortex.strength * std::exp(-0.65 * r2) * (1 - smoothstep(4, 9, r2));
    const double ca = std::cos(angle);
    const double sa = std::sin(angle);
    const double turnedU = u * ca - w * sa;
    const double turnedW = u * sa + w * ca;
    const V q = h * vortex.centre + (vortex.radiusA * turnedU) * vortex.east +
                (vortex.radiusB * turnedW) * vortex.north;
    p = q / std::max(length(q), 1e-12);
  }
  return p;
}

}  // namespace planets
