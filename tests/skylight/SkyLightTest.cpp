#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "foundation/BoundedParallel.h"
#include "render/PreparedGrids.h"
#include "render/Renderer.h"
#include "render/surface/SolarGrid.h"
#include "tests/support/SkyWorlds.h"

namespace planets {
namespace {

using sky_test::renderFrame;
using sky_test::renderWindow;
using sky_test::sameBits;
using sky_test::skyFrame;
using sky_test::skyWorld;
using test_support::frameOfSize;
using test_support::makeRenderer;

// Body points on a coarse lattice over the visible hemisphere.
std::vector<V> diskPoints() {
  std::vector<V> points;
  for (double x = -0.95; x <= 0.95; x += 0.05) {
    for (double y = -0.95; y <= 0.95; y += 0.05) {
      const double r2 = x * x + y * y;
      if (r2 < 0.98) points.push_back({x, y, std::sqrt(1 - r2)});
    }
  }
  return points;
}

// Both grids follow the planet's size on screen and stay within their
// clamps for any planet, also one whose cell count overflows an int.
TEST(SkyGrids, SizesFollowThePlanet) {
  struct Case {
    double radiusPixels;
    int skyColumns, skyRows, reflectionColumns, reflectionRows;
  };
  const Case cases[] = {
      {100, 20, 11, 32, 17},
      {300, 48, 25, 96, 49},
      {1000, 80, 41, 192, 97},
      {1e12, 80, 41, 192, 97},
  };
  for (const Case& c : cases) {
    Settings s = skyWorld();
    s.quality = 0;
    s.radius = 1;
    const auto r = makeRenderer(s, frameOfSize(c.radiusPixels, c.radiusPixels));
    EXPECT_EQ(r->skyColumns, c.skyColumns) << c.radiusPixels;
    EXPECT_EQ(r->skyRows, c.skyRows) << c.radiusPixels;
    EXPECT_EQ(r->skyGrid.size(), static_cast<std::size_t>(c.skyColumns) * c.skyRows);
    EXPECT_EQ(r->reflectionColumns, c.reflectionColumns) << c.radiusPixels;
    EXPECT_EQ(r->reflectionRows, c.reflectionRows) << c.radiusPixels;
    EXPECT_EQ(r->reflectionGrid.size(),
              static_cast<std::size_t>(c.reflectionColumns) * c.reflectionRows);
  }
}

// Without a lit medium above the ground there is no sky light and nothing
// for the sea to mirror: the frame is the same to the bit whatever the sky
// light strength or the reflection switch says, and no grid is built.
TEST(SkyGrids, NoSkyLightAndNoReflectionWithoutALitMedium) {
  // Draft quality: the rule holds at every quality, and this keeps it quick.
  Settings base = skyWorld();
  base.quality = 0;
  Settings airless = base;
  airless.atmosphere = 0;
  airless.clouds = 0;
  Settings dry = base;
  dry.sea = 0;
  Settings unlit = base;
  unlit.intensity = 0;
  unlit.ambient = 0.1;
  struct Case {
    const char* what;
    Settings world;
    double Settings::*member;
    std::vector<double> values;
  };
  const Case cases[] = {
      {"airless, sky light", airless, &Settings::surfaceSkyLight, {0, 1, 2}},
      {"airless, reflections", airless, &Settings::oceanReflections, {0, 1}},
      {"no sea, reflections", dry, &Settings::oceanReflections, {0, 1}},
      {"unlit, sky light", unlit, &Settings::surfaceSkyLight, {0, 1, 2}},
      {"unlit, reflections", unlit, &Settings::oceanReflections, {0, 1}},
  };
  for (const Case& c : cases) {
    std::vector<Pixel> first;
    for (const double value : c.values) {
      Settings s = c.world;
      s.*c.member = value;
      const auto r = makeRenderer(s, skyFrame);
      if (c.member == &Settings::surfaceSkyLight) {
        EXPECT_TRUE(r->skyGrid.empty()) << c.what;
      }
      EXPECT_TRUE(r->reflectionGrid.empty()) << c.what;
      const std::vector<Pixel> frame = renderFrame(s);
      if (first.empty()) {
        first = frame;
      } else {
        EXPECT_TRUE(sameBits(frame, first)) << c.what << " at " << value;
      }
    }
  }
}

// The body adds the sky light in proportion to its strength, and deep on
// the night side, where no ray from the ground reaches sunlit air, it adds
// nothing at all.
TEST(SkyGrids, SkyLightIsLinearInItsStrengthAndAbsentDeepInTheNight) {
  std::vector<std::unique_ptr<Renderer>> renderers;
  for (const double strength : {0.0, 1.0, 2.0}) {
    Settings s = skyWorld();
    s.sea = 0;
    s.surfaceSkyLight = strength;
    renderers.push_back(makeRenderer(s, skyFrame));
  }
  ASSERT_FALSE(renderers[1]->skyGrid.empty());
  int lit = 0;
  int night = 0;
  for (const V p : diskPoints()) {
    const V none = renderers[0]->shadeBody(p);
    const V one = renderers[1]->shadeBody(p);
    const V two = renderers[2]->shadeBody(p);
    const V step = one - none;
    const V twice = two - none;
    for (const auto& [a, b] : {std::pair{step.x, twice.x}, {step.y, twice.y}, {step.z, twice.z}}) {
      EXPECT_NEAR(b, 2 * a, 1e-12 + 1e-12 * std::fabs(b));
    }
    if (step.z > 0) ++lit;
    if (dot(p, renderers[0]->sunDirection) < -0.75) {
      ++night;
      EXPECT_TRUE(none == one && none == two) << p.x << ", " << p.y;
    }
  }
  EXPECT_GT(lit, 20);
  EXPECT_GT(night, 3);
}

// Seen from the ground in daylight, the default air's sky is blue against
// the white sun, brightest towards the sun's side, and black at the
// anti-solar point; a ray starting beyond every shell meets nothing.
TEST(SkyGrids, TheSkyIsBlueByDayAndBlackByNight) {
  const auto r = makeRenderer(skyWorld(), skyFrame);
  const V L = r->sunDirection;
  const V noon = r->skyDiffuse(L);
  EXPECT_GT(noon.z, noon.x);
  EXPECT_GT(noon.x, 0);
  const V evening = r->skyDiffuse(normalize(L + 3 * r->sunFrameX));
  EXPECT_GT(noon.z, evening.z);
  EXPECT_TRUE(r->skyDiffuse(-L) == V{}) << r->skyDiffuse(-L).z;

  const V up = r->reflectedSky(1.0000001 * L, L);
  EXPECT_GT(up.z, up.x);
  EXPECT_TRUE(r->reflectedSky({0, 0, 3}, {0, 0, 1}) == V{});
  EXPECT_TRUE(r->reflectedSky(-1.0000001 * L, -L) == V{});
}

// The sea mirrors the sky only on the hemisphere facing the viewer; the
// cells facing away hold 0, and the sky's mirror is brighter where the sun
// is up.
TEST(SkyGrids, ReflectionCellsFacingAwayHoldNothing) {
  const auto r = makeRenderer(skyWorld(), skyFrame);
  const int W = r->reflectionColumns;
  const int H = r->reflectionRows;
  ASSERT_EQ(r->reflectionGrid.size(), static_cast<std::size_t>(W) * H);
  int facing = 0;
  for (int a = 0; a < H; ++a) {
    for (int i = 0; i < W; ++i) {
      const V n = solar_grid::fromSunFrame(solar_grid::cellDirection(i, a, W, H), r->sunFrameX,
                                           r->sunDirection, r->sunFrameZ);
      const V cell = r->reflectionGrid[static_cast<std::size_t>(a) * W + i];
      if (n.z <= 0) {
        EXPECT_TRUE(cell == V{}) << i << ", " << a;
      } else if (dot(n, r->sunDirection) > 0.3) {
        ++facing;
        EXPECT_GT(cell.z, 0) << i << ", " << a;
      }
    }
  }
  EXPECT_GT(facing, 10);
  const V day = r->oceanEnvironment(r->toLocal(normalize(r->sunDirection + V{0, 0, 1})));
  EXPECT_GT(day.z, 0);
}

// Sky light and reflections change nothing about the renderer's
// determinism: one thread or the full pool, the whole frame or a window cut
// from it, the bits are the same.
TEST(SkyGrids, FramesIndependentOfThreadsAndWindow) {
  const Settings s = skyWorld();
  const std::vector<Pixel> parallel = renderFrame(s);
  std::vector<Pixel> serial;
  {
    // Built again on one thread, not taken from the pooled render.
    releasePreparedGrids();
    const auto hold = foundation::holdWorkerSlots();
    serial = renderFrame(s);
  }
  EXPECT_TRUE(sameBits(parallel, serial));

  const int x0 = 7, y0 = 9, width = 31, height = 23;
  const std::vector<Pixel> window = renderWindow(s, x0, y0, width, height);
  std::vector<Pixel> cut;
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) cut.push_back(parallel[(y0 + j) * 64 + x0 + i]);
  }
  EXPECT_TRUE(sameBits(window, cut));
}

}  // namespace
}  // namespace planets
