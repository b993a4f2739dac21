/*
 * Checks the two vortex lists a renderer builds from its settings, and how warpVortices turns unit
 * directions with them. The list tests pin the layout: gasVortices holds the storm at index 0 and
 * 72 eddies after it, while weatherVortices holds nine cyclones. Sampled eddies and cyclones are
 * recomputed through referenceDraw, so a changed draw order, counter stride or formula in the
 * renderer shows up here. The warp tests then pass directions through such lists and demand exact
 * equality wherever no vortex may act.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "render/Hash.h"
#include "tests/support/TestWorlds.h"

namespace planets {
namespace {

using test_support::bareWorld;
using test_support::frameOfSize;
using test_support::makeRenderer;

constexpr double pi = std::numbers::pi;
constexpr Frame smallFrame = frameOfSize(64, 48);

// The draw of counter base + step * index, formed in 64 bits and reduced
// modulo 2^32 here, independently of the renderer's 32-bit wrap-around.
double referenceDraw(std::uint64_t base, std::uint64_t index) {
  // The largest index used below is 5 * 71 + 4 = 359, so the product stays near 2.7e11 and 64 bits
  // hold the sum exactly before the reduction.
  const auto counter = static_cast<std::uint32_t>((base + 747796405ull * index) % 4294967296ull);
  // Dividing by 2^32 - 1 maps the 32-bit range onto 0 to 1 with both ends included.
  return hash32(counter) / 4294967295.0;
}

// Longitude is 0 at +z and grows toward +x, with y as the polar axis. latitudeOf needs a unit
// vector, since it takes the arcsine of y unscaled.
double longitudeOf(V p) { return std::atan2(p.x, p.z); }
double latitudeOf(V p) { return std::asin(p.y); }

// Compares without tolerance: lists drawn from the same whole seed must agree exactly, not just
// closely.
bool sameVortex(const Renderer::Vortex& a, const Renderer::Vortex& b) {
  return a.centre == b.centre && a.east == b.east && a.north == b.north && a.radiusA == b.radiusA &&
         a.radiusB == b.radiusB && a.strength == b.strength && a.cosReach == b.cosReach;
}

bool sameList(const std::vector<Renderer::Vortex>& a, const std::vector<Renderer::Vortex>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!sameVortex(a[i], b[i])) return false;
  }
  return true;
}

TEST(VortexLists, HoldTheStormTheEddiesAndTheCyclonesInOrthonormalFrames) {
  const auto r = makeRenderer(bareWorld(), smallFrame);
  ASSERT_EQ(r->gasVortices.size(), 73u);
  ASSERT_EQ(r->weatherVortices.size(), 9u);
  for (const auto* list : {&r->gasVortices, &r->weatherVortices}) {
    for (std::size_t i = 0; i < list->size(); ++i) {
      const Renderer::Vortex& v = (*list)[i];
      SCOPED_TRACE(i);
      EXPECT_NEAR(length(v.centre), 1, 1e-12);
      EXPECT_NEAR(length(v.east), 1, 1e-12);
      EXPECT_NEAR(length(v.north), 1, 1e-12);
      EXPECT_NEAR(dot(v.centre, v.east), 0, 1e-12);
      EXPECT_NEAR(dot(v.centre, v.north), 0, 1e-12);
      EXPECT_NEAR(dot(v.east, v.north), 0, 1e-12);
      // A right-handed frame: east then north turn about the outward centre.
      EXPECT_NEAR(dot(cross(v.east, v.north), v.centre), 1, 1e-12);
    }
  }
}

TEST(VortexLists, PlaceTheStormFirstAtItsSettings) {
  struct Case {
    double longitude, latitude, size, strength;
  };
  const Case cases[] = {{30, -20, 0.18, 0.45}, {-180, 75, 0.4, 1}, {179.5, -75, 0.03, 0}, {0, 0, 0.2, 0.6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.longitude);
    Settings s = bareWorld(1);
    s.gasCloudRelief = 0;
    s.stormLongitude = c.longitude;
    s.stormLatitude = c.latitude;
    s.stormSize = c.size;
    s.storm = c.strength;
    const auto r = makeRenderer(s, smallFrame);
    const Renderer::Vortex& storm = r->gasVortices.front();
    // At -180 degrees atan2 may answer +pi or -pi; the remainder folds that whole turn back to 0.
    EXPECT_NEAR(std::remainder(longitudeOf(storm.centre) - c.longitude * pi / 180, 2 * pi), 0, 1e-12);
    EXPECT_NEAR(latitudeOf(storm.centre), c.latitude * pi / 180, 1e-12);
    // For the first case this means a minor radius of 0.1008, a strength of 3.15 and a reach of
    // 0.54 radians.
    EXPECT_EQ(storm.radiusA, c.size);
    EXPECT_DOUBLE_EQ(storm.radiusB, 0.56 * c.size);
    EXPECT_DOUBLE_EQ(storm.strength, 7 * c.strength);
    EXPECT_DOUBLE_EQ(storm.cosReach, std::cos(3 * c.size));
  }
}

// Seeds 27.2 and 27.9 both count as 27 and give equal lists, while 28 must change both lists.
TEST(VortexLists, AreReproducibleAndIgnoreTheSeedsFraction) {
  Settings s = bareWorld();
  s.seed = 27.2;
  const auto a = makeRenderer(s, smallFrame);
  const auto b = makeRenderer(s, smallFrame);
  s.seed = 27.9;
  const auto fraction = makeRenderer(s, smallFrame);
  s.seed = 28;
  const auto next = makeRenderer(s, smallFrame);
  EXPECT_TRUE(sameList(a->gasVortices, b->gasVortices));
  EXPECT_TRUE(sameList(a->weatherVortices, b->weatherVortices));
  EXPECT_TRUE(sameList(a->gasVortices, fraction->gasVortices));
  EXPECT_TRUE(sameList(a->weatherVortices, fraction->weatherVortices));
  EXPECT_FALSE(sameList(a->gasVortices, next->gasVortices));
  EXPECT_FALSE(sameList(a->weatherVortices, next->weatherVortices));
}

// Large seeds push the draw counters far past 2^32; each must wrap exactly.
TEST(VortexLists, DrawWithWrappingCounters) {
  // Belt latitudes in radians, dealt to the eddies in turn: eddy 8 returns to the first belt and
  // eddy 70 takes 0.57.
  const double belts[] = {-0.78, -0.54, -0.31, -0.13, 0.16, 0.34, 0.57, 0.8};
  for (const double seed : {0.0, 27.0, 999999.6, 1000000.0}) {
    SCOPED_TRACE(seed);
    Settings s = bareWorld();
    s.seed = seed;
    s.turbulence = 1.3;
    s.cloudStructure = 0.4;
    const auto r = makeRenderer(s, smallFrame);
    const auto base = static_cast<std::uint64_t>(seed);
    for (const int i : {0, 1, 8, 70, 71}) {
      SCOPED_TRACE(i);
      const Renderer::Vortex& eddy = r->gasVortices[1 + i];
      double u[5];
      // Each eddy owns five consecutive draws, so eddy 71 uses indices 355 to 359. The order is
      // fixed: longitude, latitude, major radius, axis ratio, strength.
      for (int m = 0; m < 5; ++m) u[m] = referenceDraw(base, 5ull * i + m);
      EXPECT_NEAR(std::remainder(longitudeOf(eddy.centre) - (u[0] - 0.5) * 2 * pi, 2 * pi), 0, 1e-12);
      EXPECT_NEAR(latitudeOf(eddy.centre), belts[i % 8] + 0.08 * (u[1] - 0.5), 1e-12);
      // Squaring the draw favours small eddies: a draw of 0.5 gives 0.02625, well below the middle
      // of the range 0.012 to 0.069.
      const double radiusA = 0.012 + 0.057 * u[2] * u[2];
      EXPECT_DOUBLE_EQ(eddy.radiusA, radiusA);
      EXPECT_DOUBLE_EQ(eddy.radiusB, radiusA * (0.42 + 0.34 * u[3]));
      // Neighbouring eddies spin in opposite senses, and the turbulence of 1.3 scales them all.
      EXPECT_DOUBLE_EQ(eddy.strength, (i % 2 == 0 ? 1 : -1) * (1.4 + 1.8 * u[4]) * 1.3);
    }
    for (const int j : {0, 1, 8}) {
      SCOPED_TRACE(j);
      const Renderer::Vortex& cyclone = r->weatherVortices[j];
      double q[3];
      // Cyclones advance four counters each although three draws are compared, and their base is
      // shifted by 234 from that of the eddies.
      for (int m = 0; m < 3; ++m) q[m] = referenceDraw(base + 234, 4ull * j + m);
      const bool south = j % 2 == 0;
      EXPECT_NEAR(std::remainder(longitudeOf(cyclone.centre) - (q[0] - 0.5) * 2 * pi, 2 * pi), 0,
                  1e-12);
      EXPECT_NEAR(latitudeOf(cyclone.centre), (south ? -1 : 1) * (0.2 + 0.65 * q[1]), 1e-12);
      EXPECT_DOUBLE_EQ(cyclone.radiusA, 0.15 + 0.2 * q[2]);
      EXPECT_DOUBLE_EQ(cyclone.radiusB, 0.85 * cyclone.radiusA);
      // The spin sense follows the hemisphere: 1.2 in the south and -1.2 in the north at a cloud
      // structure of 0.4.
      EXPECT_DOUBLE_EQ(cyclone.strength, (south ? 3 : -3) * 0.4);
    }
  }
}

// Directions on a latitude-longitude lattice that avoids the poles.
std::vector<V> sphereDirections(int rows, int columns) {
  std::vector<V> directions;
  for (int r = 0; r < rows; ++r) {
    // The half-step offset samples cell centres: 90 rows run from -89 to 89 degrees in steps of 2.
    const double latitude = ((r + 0.5) / rows - 0.5) * pi;
    for (int c = 0; c < columns; ++c) {
      const double longitude = ((c + 0.5) / columns - 0.5) * 2 * pi;
      directions.push_back({std::sin(longitude) * std::cos(latitude), std::sin(latitude),
                            std::cos(longitude) * std::cos(latitude)});
    }
  }
  return directions;
}

bool insideSomeReach(V p, const std::vector<Renderer::Vortex>& list) {
  for (const Renderer::Vortex& v : list) {
    // A larger cosine means a smaller angle, so a direction exactly on the edge of the reach
    // counts as inside and is not required to stay untouched.
    if (!(v.cosReach > dot(p, v.centre))) return true;
  }
  return false;
}

TEST(WarpVortices, LeavesFarDirectionsBitForBitAndKeepsUnitLength) {
  Settings s = bareWorld();
  s.turbulence = 2;
  s.storm = 1;
  s.cloudStructure = 1;
  const auto r = makeRenderer(s, smallFrame);
  for (const auto* list : {&r->gasVortices, &r->weatherVortices}) {
    int untouched = 0;
    int moved = 0;
    for (const V p : sphereDirections(90, 180)) {
      const V w = r->warpVortices(p, *list);
      ASSERT_NEAR(length(w), 1, 1e-12);
      if (!insideSomeReach(p, *list)) {
        // Even a renormalisation of the unchanged vector could alter its last bits and fail this.
        ASSERT_TRUE(w == p) << p.x << " " << p.y << " " << p.z;
        ++untouched;
      } else if (length(w - p) > 1e-6) {
        // Directions within a reach that barely move are counted on neither side, because the
        // reach is a round cap that also covers ground outside the ellipse.
        ++moved;
      }
    }
    // The lattice must exercise both sides of the reach test.
    EXPECT_GT(untouched, 0);
    EXPECT_GT(moved, 0);
  }
}

// One vortex on its own: the elliptical radius decides what is touched.
TEST(WarpVortices, TurnsOnlyInsideTheEllipticalBoundary) {
  const auto r = makeRenderer(bareWorld(), smallFrame);
  Renderer::Vortex v;
  v.centre = {0, 0, 1};
  v.east = {1, 0, 0};
  v.north = {0, 1, 0};
  v.radiusA = 0.1;
  v.radiusB = 0.05;
  v.strength = 2;
  // The reach is three major radii, 3 * 0.1, as for the storm.
  v.cosReach = std::cos(0.3);
  const std::vector<Renderer::Vortex> list{v};
  // Offsets lie in the tangent plane at the centre; normalising shrinks them slightly, so the r^2
  // values noted below are approximate.
  const auto at = [](double east, double north) {
    return normalize(V{east, north, 1});
  };
  struct Case {
    V p;
    bool turned;
  };
  const Case cases[] = {
      {at(0.05, 0), true},      // r^2 = 0.25 along east
      {at(0, 0.05), true},      // r^2 = 1 along north
      {at(0, 0.16), false},     // inside the reach, but r^2 > 9
      {at(0.29, 0.1), false},   // r^2 far beyond 9
      {at(0.4, 0), false},      // outside the reach
  };
  for (const Case& c : cases) {
    const V w = r->warpVortices(c.p, list);
    EXPECT_NEAR(length(w), 1, 1e-12);
    if (c.turned) {
      // Dividing by the radii turns the ellipse into a circle; the cross product of the scaled
      // positions before and after is then positive for a turn from east toward north.
      EXPECT_GT(length(w - c.p), 1e-3);
      // A positive strength turns east toward north.
      EXPECT_GT(dot(w, v.north) / v.radiusB * dot(c.p, v.east) / v.radiusA -
                    dot(w, v.east) / v.radiusA * dot(c.p, v.north) / v.radiusB,
                0);
    } else {
      EXPECT_TRUE(w == c.p);
    }
  }
}

}  // namespace
}  // namespace planets
