#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

#include "render/Renderer.h"
#include "tests/moons/MoonScenes.h"

namespace planets {
namespace {

using moon_test::awayFromSun;
using moon_test::moonFrame;
using moon_test::moonScene;
using moon_test::Orbit;
using moon_test::placeMoon;
using moon_test::towardsSun;
using test_support::noProgress;

constexpr double pi = std::numbers::pi;

// A moon between the sun and the planet turns its night side to the
// planet's day side; without ambient light only planetshine reaches it.
Settings newMoonScene(double planetshine) {
  Settings s = moonScene();
  s.ambient = 0;
  s.planetshine = planetshine;
  s.moonCount = 1;
  placeMoon(s, 0, towardsSun(2.5, 0.3));
  return s;
}

TEST(Planetshine, LightsTheNightSideInProportion) {
  const Renderer off(newMoonScene(0), moonFrame, noProgress());
  const Renderer one(newMoonScene(1), moonFrame, noProgress());
  const Renderer three(newMoonScene(3), moonFrame, noProgress());
  EXPECT_TRUE(off.moons[0].planetshineGrid.empty());
  ASSERT_EQ(one.moons[0].planetshineGrid.size(), 64u * 33u);

  // The point facing the planet, its back to the sun.
  const V q = -one.sunDirection;
  const V dark = off.shadeMoon(0, q);
  const V lit = one.shadeMoon(0, q);
  const V triple = three.shadeMoon(0, q);
  EXPECT_EQ(dark, V{});
  EXPECT_GT(lit.x, 0);
  EXPECT_GT(lit.z, 0);
  EXPECT_NEAR(triple.x, 3 * lit.x, 1e-12 * lit.x);
  EXPECT_NEAR(triple.y, 3 * lit.y, 1e-12 * lit.y);
  EXPECT_NEAR(triple.z, 3 * lit.z, 1e-12 * lit.z);

  // A normal facing away from the planet receives nothing.
  EXPECT_EQ(one.planetIrradiance(0, one.sunDirection), V{});
}

TEST(Planetshine, NoGridsWithoutLightOrMoons) {
  Settings unlit = newMoonScene(1);
  unlit.intensity = 0;
  EXPECT_TRUE(Renderer(unlit, moonFrame, noProgress()).moons[0].planetshineGrid.empty());
  unlit.kind = 3;
  unlit.emission = 1;
  EXPECT_FALSE(Renderer(unlit, moonFrame, noProgress()).moons[0].planetshineGrid.empty());
}

// In the planet's shadow a moon faces the night side: a dark planet gives it
// nothing, a volcanic one its lava's glow.
TEST(Planetshine, MoonInThePlanetsShadow) {
  Settings s = moonScene();
  s.moonCount = 1;
  s.ambient = 0;
  placeMoon(s, 0, awayFromSun(2, 0.2));
  const Renderer dark(s, moonFrame, noProgress());
  ASSERT_FALSE(dark.moons[0].planetshineGrid.empty());
  for (const V e : dark.moons[0].planetshineGrid) EXPECT_EQ(e, V{});
  const V q = dark.sunDirection;  // the point facing the planet
  EXPECT_EQ(dark.shadeMoon(0, q), V{});

  s.kind = 3;
  s.emission = 2.5;
  const Renderer glowing(s, moonFrame, noProgress());
  double most = 0;
  for (const V e : glowing.moons[0].planetshineGrid) most = std::max(most, e.x);
  EXPECT_GT(most, 0);
  EXPECT_GT(glowing.shadeMoon(0, q).x, 0);
}

// A moon whose surface comes within 0.02 planet radii of the ground: no point
// of it receives more than a fully lit, uniformly bright hemisphere would
// give, pi times the brightest patch.
TEST(Planetshine, CloseMoonStaysWithinALitSphereBound) {
  Settings s = moonScene();
  s.moonCount = 1;
  // A uniform grey ground of albedo 0.75 * 0.4 (fine detail off: 0.75 of it).
  for (double* c : {s.low, s.high}) c[0] = c[1] = c[2] = 0.4;
  s.sea = 0;
  s.ice = 0;
  s.detail = 0;
  s.hueVariation = s.saturationVariation = s.valueVariation = 0;
  // Right above one of the planet's patches, 74 degrees from the sun: the
  // ground beneath is lit and the moon's own shadow misses it.
  placeMoon(s, 0, Orbit{1.05, 67.58994836948652, 90, 125.1086967005299, 0.16});
  const Renderer r(s, moonFrame, noProgress());
  ASSERT_NEAR(length(r.moons[0].centre), 1.18, 1e-12);
  const double brightest = 0.75 * 0.4 * s.intensity;
  double most = 0;
  for (const V e : r.moons[0].planetshineGrid) most = std::max(most, e.x / s.lightColor[0]);
  EXPECT_GT(most, 0.1 * pi * brightest);
  EXPECT_LE(most, pi * brightest);
}

}  // namespace
}  // namespace planets
