#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "render/Pixel.h"
#include "render/Renderer.h"
#include "render/Sampling.h"
#include "tests/render/RenderTestScene.h"
#include "tests/support/DiscArea.h"

namespace planets {
namespace {

using render_test::sceneFrame;
using render_test::smallScene;
using test_support::discArea;
using test_support::frameOfSize;
using test_support::noProgress;

struct CoverageCase {
  double quality;
  double pixelAspect;
  double worstPixel;  // largest error of one pixel's coverage
};

// Every pixel near the limb is covered by the fraction of its square that the
// disc (an ellipse in output pixels for non-square pixels) covers.
TEST(PixelIntegration, LimbCoverageMatchesTheExactArea) {
  const CoverageCase cases[] = {
      {0, 1, 2e-4}, {1, 1, 5e-5}, {2, 1, 5e-5}, {0, 2, 2e-4}, {1, 2, 5e-5}, {2, 0.5, 5e-5},
  };
  for (const CoverageCase& c : cases) {
    Settings s = smallScene();
    s.quality = c.quality;
    Frame f = sceneFrame;
    f.pixelAspect = c.pixelAspect;
    const Renderer r(s, f, noProgress());
    const double cx = (s.centerX * f.width + f.originX) / f.pixelAspect;
    const double cy = s.centerY * f.height + f.originY;
    const double rx = r.radiusPixels / f.pixelAspect, ry = r.radiusPixels;
    double worst = 0, total = 0;
    for (int y = static_cast<int>(cy - ry) - 2; y <= static_cast<int>(cy + ry) + 2; ++y) {
      for (int x = static_cast<int>(cx - rx) - 2; x <= static_cast<int>(cx + rx) + 2; ++x) {
        const double exact =
            discArea((x - cx) / rx, (x + 1 - cx) / rx, (y - cy) / ry, (y + 1 - cy) / ry) * rx * ry;
        const double alpha = r.pixel(x, y).a;
        worst = std::max(worst, std::fabs(alpha - exact));
        total += alpha;
      }
    }
    EXPECT_LT(worst, c.worstPixel) << "quality " << c.quality << " aspect " << c.pixelAspect;
    EXPECT_NEAR(total, std::numbers::pi * rx * ry, 10 * c.worstPixel)
        << "quality " << c.quality << " aspect " << c.pixelAspect;
  }
}

struct FinishCase {
  double scene, opacity;
  float alpha;  // of a pixel inside the unlit disc
};

// The body is unlit here, so its luminance is 0: the daylight veil lets the
// sky show through it, twilight only in part.
TEST(PixelFinish, SceneVeilAndOpacityOnAnUnlitDisc) {
  const FinishCase cases[] = {
      {0, 1, 1}, {0, 0.5, 0.5}, {1, 1, 0}, {2, 1, 0.55f}, {2, 0.5, 0.275f},
  };
  for (const FinishCase& c : cases) {
    Settings s = smallScene();
    // No sun and no ambient light: the body itself is black, so only the
    // finish decides the pixel.
    s.intensity = 0;
    s.ambient = 0;
    s.scene = c.scene;
    s.opacity = c.opacity;
    s.exposure = 3;
    const Renderer r(s, sceneFrame, noProgress());
    const Pixel inside = r.pixel(32, 24);
    EXPECT_FLOAT_EQ(inside.a, c.alpha) << "scene " << c.scene << " opacity " << c.opacity;
    EXPECT_EQ(inside.r, 0);
    const Pixel outside = r.pixel(2, 2);
    EXPECT_EQ(outside.a, 0);
  }
}

struct VeilCase {
  const char* what;
  Pixel pixel;
  double weight, haze;
  V sky;
  double gain;
  Pixel expected;
};

TEST(PixelFinish, DaylightVeil) {
  const double t = std::exp(-3 * 0.5);
  const float dimCoverage = static_cast<float>(0.8 * 0.01 * t / (0.02 + 0.01 * t));
  const VeilCase cases[] = {
      {"no weight: gain only", {0.1f, 0.2f, 0.3f, 0.5f}, 0, 0.6, {0.3, 0.5, 0.8}, 2,
       {0.2f, 0.4f, 0.6f, 0.5f}},
      {"clear daylight", {0.5f, 0.5f, 0.5f, 1}, 1, 0, {0.5, 0.5, 0.5}, 1,
       {0.75f, 0.75f, 0.75f, 0.5f}},
      {"black vanishes", {0, 0, 0, 1}, 1, 0.3, {0.3, 0.5, 0.8}, 4, {0, 0, 0, 0}},
      {"sky luminance floored at 0.02", {0.01f, 0.01f, 0.01f, 0.8f}, 1, 0.5, {0.01, 0.01, 0.01},
       1,
       {static_cast<float>(t * 0.01f + dimCoverage * 0.01),
        static_cast<float>(t * 0.01f + dimCoverage * 0.01),
        static_cast<float>(t * 0.01f + dimCoverage * 0.01), dimCoverage}},
      {"twilight blends plain and veiled", {0, 0, 0, 1}, 0.45, 0.3, {0.3, 0.5, 0.8}, 4,
       {0, 0, 0, 0.55f}},
  };
  for (const VeilCase& c : cases) {
    const Pixel p = daylightLayer(c.pixel, c.weight, c.haze, c.sky, c.gain);
    EXPECT_FLOAT_EQ(p.r, c.expected.r) << c.what;
    EXPECT_FLOAT_EQ(p.g, c.expected.g) << c.what;
    EXPECT_FLOAT_EQ(p.b, c.expected.b) << c.what;
    EXPECT_FLOAT_EQ(p.a, c.expected.a) << c.what;
  }
}

struct OverCase {
  const char* what;
  Pixel top, bottom, expected;
};

TEST(LayerCompositing, Over) {
  const OverCase cases[] = {
      {"opaque top hides", {0.2f, 0.3f, 0.4f, 1}, {1, 1, 1, 1}, {0.2f, 0.3f, 0.4f, 1}},
      {"clear top shows", {0, 0, 0, 0}, {0.5f, 0.25f, 1, 0.75f}, {0.5f, 0.25f, 1, 0.75f}},
      {"half over half", {0.25f, 0, 0, 0.5f}, {0, 0.5f, 0, 0.5f}, {0.25f, 0.25f, 0, 0.75f}},
      // 1 - 0.1f in float is exactly 0.9f, so the red channel cancels to 0.
      {"transparency formed in float", {-0.9f, 0, 0, 0.1f}, {1, 0, 0, 0}, {0, 0, 0, 0.1f}},
  };
  for (const OverCase& c : cases) {
    const Pixel p = over(c.top, c.bottom);
    EXPECT_EQ(p.r, c.expected.r) << c.what;
    EXPECT_EQ(p.g, c.expected.g) << c.what;
    EXPECT_EQ(p.b, c.expected.b) << c.what;
    EXPECT_EQ(p.a, c.expected.a) << c.what;
  }
}

// A frame where planet radii and output pixels line up exactly: radius 25
// pixels, centre at (50, 50).
TEST(RaySampling, TheRimIsAMiss) {
  Settings s = smallScene();
  s.radius = 0.25;
  s.centerX = 0.5;
  const Renderer r(s, frameOfSize(100, 100), noProgress());
  EXPECT_EQ(r.sample(75, 50, 1, 1).a, 0) << "r^2 exactly 1";
  EXPECT_EQ(r.sample(std::nextafter(75.0, 0.0), 50, 1, 1).a, 1) << "just inside";
  EXPECT_EQ(r.sample(50, 50 - 25, 1, 1).a, 0) << "bottom rim";
}

}  // namespace
}  // namespace planets
