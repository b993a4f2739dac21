/*
 * Samples surface colour, elevation and water over the sphere and checks properties that hold
 * across whole worlds rather than exact colours. Each test builds renderers from a bare world,
 * changes a few settings and sweeps evenly spread directions through materialAt or variedMaterial.
 * Comparisons between two renderers use the same directions, so a difference can come only from
 * the changed setting. The saturation and brightness tests also recompute the noise behind the
 * variation, to prove that the sweep reached the extreme values they are about.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "render/Renderer.h"
#include "tests/support/TestWorlds.h"

namespace planets {
namespace {

using test_support::bareWorld;
using test_support::frameOfSize;
using test_support::makeRenderer;

constexpr Frame smallFrame = frameOfSize(64, 64);

struct Material {
  V colour;
  double elevation = 0;
  double water = 0;
};

// materialAt returns the colour and writes elevation and water through its arguments, so this
// gathers all three results into one value that can be compared.
Material materialOf(const Renderer& r, V p, double footprint = 1e-3) {
  Material m;
  m.colour = r.materialAt(p, m.elevation, m.water, footprint);
  return m;
}

// n directions spread evenly over the unit sphere (a Fibonacci lattice).
std::vector<V> sphereDirections(int n) {
  std::vector<V> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    // Equal steps in y cut the sphere into bands of equal area, which keeps the spread even. The
    // half step keeps y off the poles: n = 2 gives y = 0.5 and -0.5.
    const double y = 1 - 2 * (i + 0.5) / n;
    const double r = std::sqrt(1 - y * y);
    const double a = 2.399963229728653 * i;
    out.push_back({r * std::cos(a), y, r * std::sin(a)});
  }
  return out;
}

// The north pole is +y, longitude 0 faces +z and 90 degrees east faces +x. For example, latitude 0
// and longitude -150 gives about (-0.5, 0, -0.87).
V fromLatLong(double latitudeDegrees, double longitudeDegrees) {
  const double phi = latitudeDegrees * std::numbers::pi / 180;
  const double lambda = longitudeDegrees * std::numbers::pi / 180;
  return {std::cos(phi) * std::sin(lambda), std::sin(phi), std::cos(phi) * std::cos(lambda)};
}

TEST(Materials, EarthCoastlinesApplyToRockyWorldsOnly) {
  struct Case {
    const char* world;
    double kind;
    bool coastlinesApply;
  };
  const Case cases[] = {{"rock", 0, true}, {"ice", 2, false}, {"volcanic", 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.world);
    Settings plain = bareWorld(c.kind);
    Settings earth = plain;
    earth.geography = 1;
    const auto a = makeRenderer(plain, smallFrame);
    const auto b = makeRenderer(earth, smallFrame);
    bool anyDifference = false;
    for (const V p : sphereDirections(400)) {
      const Material m = materialOf(*a, p);
      const Material n = materialOf(*b, p);
      const bool same = m.colour == n.colour && m.elevation == n.elevation && m.water == n.water;
      // Worlds without coastlines must match at every direction, whereas a rocky world needs only
      // one differing direction to pass.
      if (!c.coastlinesApply) {
        ASSERT_TRUE(same);
      }
      anyDifference |= !same;
    }
    EXPECT_EQ(anyDifference, c.coastlinesApply);
    if (c.coastlinesApply) {
      EXPECT_EQ(materialOf(*b, fromLatLong(23, 10)).water, 0) << "Sahara";
      EXPECT_EQ(materialOf(*b, fromLatLong(0, -150)).water, 1) << "Pacific";
    }
  }
}

TEST(Materials, NoSeaMeansNoWaterAnywhere) {
  for (const double geography : {0.0, 1.0}) {
    SCOPED_TRACE(geography);
    Settings s = bareWorld();
    s.geography = geography;
    const auto wet = makeRenderer(s, smallFrame);
    // The wet renderer is built before this line, so it keeps the default sea and the two differ
    // in nothing else.
    s.sea = 0;
    const auto dry = makeRenderer(s, smallFrame);
    double wetWater = 0;
    for (const V p : sphereDirections(600)) {
      ASSERT_EQ(materialOf(*dry, p).water, 0);
      wetWater += materialOf(*wet, p).water;
    }
    // Summed over 600 directions, more than 100 means an average water value above one sixth.
    EXPECT_GT(wetWater, 100) << "the default sea should cover part of the sweep";
  }
}

TEST(Materials, VariationLeavesColoursBitForBitOnlyWhenAllThreeSettingsAreZero) {
  struct Case {
    double hue, saturation, value;
    bool unchanged;
  };
  const Case cases[] = {
      {0, 0, 0, true}, {0.3, 0, 0, false}, {0, 0.4, 0, false}, {0, 0, 0.25, false}};
  const V colours[] = {{0.3, 0.2, 0.1}, {0, 0, 0}, {1, 1, 1}, {0.9, 0.05, 0.6}, {1.7, 0.2, 0.4},
                       {0.007, 0.027, 0.085}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hue << " " << c.saturation << " " << c.value);
    Settings s = bareWorld();
    s.hueVariation = c.hue;
    s.saturationVariation = c.saturation;
    s.valueVariation = c.value;
    const auto r = makeRenderer(s, smallFrame);
    bool allSame = true;
    for (const V colour : colours) {
      for (const double strength : {1.0, 0.65}) {
        for (const V p : sphereDirections(50)) {
          // One changed sample clears the flag, so the all-zero case has to match exactly in all
          // 600 samples: 6 colours, 2 strengths and 50 directions.
          allSame &= r->variedMaterial(colour, p, strength, 1e-3) == colour;
        }
      }
    }
    EXPECT_EQ(allSame, c.unchanged);
  }
}

// Where the regional saturation factor would fall below 0 the colour turns
// grey, at its own luminance, rather than flipping to the complementary hue.
TEST(Materials, StrongSaturationVariationBottomsOutAtGrey) {
  Settings s = bareWorld();
  s.hueVariation = 0;
  s.saturationVariation = 1;
  s.valueVariation = 0;
  const auto r = makeRenderer(s, smallFrame);
  const double footprint = 1e-4;
  const V colours[] = {{0.6, 0.2, 0.05}, {0.05, 0.3, 0.5}};
  int bottomedOut = 0;
  for (const V p : sphereDirections(20000)) {
    // The scale, offset, octaves and footprint have to agree with the saturation noise in
    // variedMaterial, or the wrong points are selected. The factor is negative below nc = 1/6: nc
    // = 0.1 gives 1 + 3 * -0.4 = -0.2.
    const double nc = r->fbm(6.1 * p + V{2, 5, 21}, 5, footprint);
    if (1 + 3 * (nc - 0.5) >= 0) continue;
    ++bottomedOut;
    for (const V colour : colours) {
      const V v = r->variedMaterial(colour, p, 1, footprint);
      ASSERT_EQ(v.x, v.y) << p.x << " " << p.y << " " << p.z;
      ASSERT_EQ(v.y, v.z) << p.x << " " << p.y << " " << p.z;
      // Equal channels alone would also accept black; a positive value shows that the colour's
      // brightness survived.
      EXPECT_GT(v.x, 0);
    }
  }
  EXPECT_GT(bottomedOut, 0) << "the sweep should reach a negative saturation factor";
}

// Strong variation pushes the regional saturation factor below 0 where the
// noise is low (and the brightness factor too when the strength exceeds 1),
// which would mirror a colour through grey into negative channels.
TEST(Materials, FullVariationNeverGivesNegativeChannels) {
  Settings s = bareWorld();
  s.hueVariation = 1;
  s.saturationVariation = 1;
  s.valueVariation = 1;
  const auto r = makeRenderer(s, smallFrame);
  const double footprint = 1e-4;

  struct Case {
    V colour;
    double strength;
  };
  // Pure blue and pure red lie far from grey, so a mirrored colour would readily show a negative
  // channel.
  const Case cases[] = {{{0, 0, 1}, 1}, {{1, 0, 0}, 1}, {{0.02, 0.6, 0.05}, 1}, {{0, 0, 1}, 2},
                        {{0.5, 0.4, 0.3}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.colour.x << " " << c.colour.y << " " << c.colour.z
                                    << " strength " << c.strength);
    bool saturationWouldFlip = false;
    bool brightnessWouldFlip = false;
    for (const V p : sphereDirections(40000)) {
      const double a = 3 * (r->fbm(3.7 * p + V{19, 3, 8}, 5, footprint) - 0.5);
      const double b = 3 * (r->fbm(17 * p + V{4, 17, 9}, 5, footprint) - 0.5);
      const double nc = r->fbm(6.1 * p + V{2, 5, 21}, 5, footprint);
      saturationWouldFlip |= 1 + 3 * c.strength * (nc - 0.5) < 0;
      // With a = b = -1 the factor is 0.2 at strength 1 but -0.6 at strength 2, which is why a
      // flip is demanded only of the stronger cases.
      brightnessWouldFlip |= 1 + (0.35 * a + 0.45 * b) * c.strength < 0;
      const V v = r->variedMaterial(c.colour, p, c.strength, footprint);
      ASSERT_GE(std::min({v.x, v.y, v.z}), 0.0);
    }
    // Without this the channel check could pass merely because no sampled point was extreme
    // enough.
    EXPECT_TRUE(saturationWouldFlip) << "the sweep should reach a negative saturation factor";
    if (c.strength > 1) {
      EXPECT_TRUE(brightnessWouldFlip);
    }
  }

  // The same bound is then checked through materialAt, with full variation still set and craters
  // added, on each of three kinds of world.
  for (const double kind : {0.0, 2.0, 3.0}) {
    Settings w = s;
    w.kind = kind;
    w.craters = 0.5;
    const auto world = makeRenderer(w, smallFrame);
    for (const V p : sphereDirections(3000)) {
      const V colour = materialOf(*world, p).colour;
      ASSERT_GE(std::min({colour.x, colour.y, colour.z}), 0.0) << "kind " << kind;
    }
  }
}

}  // namespace
}  // namespace planets
