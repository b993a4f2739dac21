#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "render/Renderer.h"
#include "scene/Presets.h"
#include "tests/support/TestWorlds.h"

namespace planets {
namespace {

using test_support::bareWorld;
using test_support::frameOfSize;
using test_support::makeRenderer;
using test_support::noProgress;

constexpr Frame smallFrame = frameOfSize(64, 64);

double sum(V c) { return c.x + c.y + c.z; }

// Visible body points on a grid over the disc.
std::vector<V> discPoints(int n) {
  std::vector<V> out;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double x = -1 + 2 * (i + 0.5) / n;
      const double y = -1 + 2 * (j + 0.5) / n;
      const double r2 = x * x + y * y;
      if (r2 < 1) out.push_back({x, y, std::sqrt(1 - r2)});
    }
  }
  return out;
}

struct World {
  const char* name;
  double kind, sea, craters, regolith, relief;
};

const World worlds[] = {
    {"ocean world", 0, 0.55, 0, 0, 0.35},
    {"dry cratered rock", 0, 0, 0.5, 0.6, 1},
    {"ice", 2, 0, 0.3, 0.3, 1},
    {"volcanic", 3, 0, 0, 0, 0.5},
};

Settings worldSettings(const World& w) {
  Settings s = bareWorld(w.kind);
  s.sea = w.sea;
  s.craters = w.craters;
  s.regolith = w.regolith;
  s.relief = w.relief;
  s.phase = 70;
  s.lightAngle = 20;
  return s;
}

TEST(BodyShading, SunlitGroundIsBrighterThanTheNightSide) {
  for (const World& w : worlds) {
    SCOPED_TRACE(w.name);
    const auto r = makeRenderer(worldSettings(w), smallFrame);
    const V L = r->sunDirection;
    double day = 0;
    double night = 0;
    int dayCount = 0;
    int nightCount = 0;
    for (const V p : discPoints(24)) {
      const double c = dot(p, L);
      if (c > 0.3) day += sum(r->shadeBody(p)), ++dayCount;
      if (c < -0.3) night += sum(r->shadeBody(p)), ++nightCount;
    }
    ASSERT_GT(dayCount, 0);
    ASSERT_GT(nightCount, 0);
    EXPECT_GT(day / dayCount, 20 * (night / nightCount));
  }
}

// With no ambient fill the night side is exactly black, the particulate
// blend included; city lights (rocky worlds) and lava (volcanic worlds) add
// light there only on their own kind.
TEST(BodyShading, NightSideIsBlackWithoutEmission) {
  struct Night {
    double cities, emission;
  };
  const Night cases[] = {{0, 0}, {2, 0}, {0, 8}};
  for (const Night& n : cases) {
    for (const World& w : worlds) {
      SCOPED_TRACE(testing::Message() << w.name << " cities " << n.cities << " emission "
                                      << n.emission);
      Settings s = worldSettings(w);
      s.ambient = 0;
      s.cities = n.cities;
      s.emission = n.emission;
      // City lights need a footprint fine enough to resolve their clusters.
      const auto r = makeRenderer(s, frameOfSize(1080, 1080));
      double light = 0;
      for (const V p : discPoints(30)) {
        if (dot(p, r->sunDirection) < -0.3) light += sum(r->shadeBody(p));
      }
      const bool glows = (n.cities > 0 && w.kind == 0) || (n.emission > 0 && w.kind == 3);
      if (glows) {
        EXPECT_GT(light, 0);
      } else {
        EXPECT_EQ(light, 0);
      }
    }
  }
}

TEST(BodyShading, FiniteAndNonNegativeOverTheDisc) {
  for (const World& w : worlds) {
    for (const double phase : {0.0, 60.0, 120.0, 175.0}) {
      SCOPED_TRACE(testing::Message() << w.name << " phase " << phase);
      Settings s = worldSettings(w);
      s.phase = phase;
      s.cities = 1;
      s.emission = 2;
      s.geography = w.kind == 0 ? 1 : 0;
      s.hueVariation = 1;
      s.saturationVariation = 1;
      s.valueVariation = 1;
      const auto r = makeRenderer(s, smallFrame);
      for (const V p : discPoints(28)) {
        const V c = r->shadeBody(p);
        ASSERT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z));
        ASSERT_TRUE(c.x >= 0 && c.y >= 0 && c.z >= 0) << c.x << " " << c.y << " " << c.z;
      }
    }
  }
}

// Without air the sunlight reaching a point is the visible part of the sun's
// disc, a uniform disc cut by the horizon, which dips below the horizontal
// for a point above the ground.
TEST(Sunlight, WithoutAirIsTheVisibleFractionOfTheSunsDisc) {
  const auto r = makeRenderer(bareWorld(), smallFrame);
  const double sunRadius = r->settings.sunDiameter * std::numbers::pi / 360;
  const double halfAbove = (0.5 * std::sqrt(0.75) + std::acos(-0.5)) / std::numbers::pi;
  struct Case {
    const char* what;
    double height;     // of the point above the centre, planet radii
    double elevation;  // of the sun's centre above the horizon, sun radii
    double visible;
  };
  const Case cases[] = {
      {"set", 1, -2, 0},
      {"last limb setting", 1, -1, 0},
      {"centre on the horizon", 1, 0, 0.5},
      {"half a radius above", 1, 0.5, halfAbove},
      {"first limb clear", 1, 1, 1},
      {"high", 1, 3, 1},
      {"centre on the dipped horizon", 1.2, 0, 0.5},
  };
  for (const Case& c : cases) {
    const double dip = std::acos(1 / c.height);
    const double h = c.elevation * sunRadius - dip;
    const V sun{std::cos(h), 0, std::sin(h)};
    const V t = r->sunTransmission(V{0, 0, c.height}, sun);
    EXPECT_NEAR(t.x, c.visible, 1e-9) << c.what;
    EXPECT_EQ(t.x, t.y) << c.what;
    EXPECT_EQ(t.y, t.z) << c.what;
  }
  const V p = normalize(V{0.3, -0.2, 0.9});
  EXPECT_EQ(r->sunTransmission(p), r->sunTransmission(p, r->sunDirection));
}

// A whole render of airless presets: every pixel finite, the disc opaque and
// lit, the corners of the frame untouched.
TEST(BodyRender, PresetsRenderADiscOnATransparentFrame) {
  for (const char* name : {"Cratered moon", "Frozen ocean", "Volcanic world", "Earth"}) {
    SCOPED_TRACE(name);
    int index = 0;
    while (presetNames()[index] != name) ++index;
    Settings s = preset(index);
    s.atmosphere = 0;
    s.clouds = 0;
    s.moonCount = 0;
    s.rings = 0;
    const Frame f = frameOfSize(32, 32);
    std::vector<Pixel> image(32 * 32);
    render(s, f, 0, 0, 32, 32, image.data(), noProgress());

    double litSum = 0;
    for (const Pixel& p : image) {
      ASSERT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b) &&
                  std::isfinite(p.a));
      ASSERT_TRUE(p.r >= 0 && p.g >= 0 && p.b >= 0);
    }
    const double radius = s.radius * f.height;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        const Pixel& p = image[y * 32 + x];
        const double dx = x + 0.5 - s.centerX * f.width;
        const double dy = y + 0.5 - s.centerY * f.height;
        const double d = std::hypot(dx, dy);
        if (d < radius - 1.5) {
          EXPECT_FLOAT_EQ(p.a, 1) << x << "," << y;
          litSum += p.r + p.g + p.b;
        }
        if (d > radius + 1.5) {
          EXPECT_EQ(p.r, 0);
          EXPECT_EQ(p.a, 0) << x << "," << y;
        }
      }
    }
    EXPECT_GT(litSum, 0.5);
  }
}

}  // namespace
}  // namespace planets
