/*
 * Checks the renderer's noise functions against direct calls to fractalNoise and against
 * statistical bounds. Each test builds small renderers through one helper, varying only seed and
 * detail. The exact tests repeat the expected octaves, footprint and integer seed by hand and
 * compare bit for bit, so a reordered sum in the renderer can fail them. The last test samples the
 * whole sphere and checks range, mean and spread instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "render/Noise.h"
#include "render/Renderer.h"
#include "tests/support/TestWorlds.h"

namespace planets {
namespace {

// A bare rocky world, so that building the renderer runs no heavy pass; the
// frame puts its default footprint at about 0.056 planet radii, where the
// fade acts on the first octaves.
std::unique_ptr<Renderer> bareRenderer(double seed = 27, double detail = 0.75) {
  Settings s = test_support::bareWorld();
  s.seed = seed;
  s.detail = detail;
  return test_support::makeRenderer(s, test_support::frameOfSize(64, 64));
}

TEST(RendererFbm, NonPositiveFootprintMeansTheRenderersOwn) {
  const auto r = bareRenderer();
  ASSERT_GT(r->footprint, 0.0);
  const V p{3.1, -4.2, 5.3};
  const double own = fractalNoise(p, 6, r->footprint, 27u);
  EXPECT_EQ(r->fbm(p, 6), own);
  EXPECT_EQ(r->fbm(p, 6, 0), own);
  EXPECT_EQ(r->fbm(p, 6, -1), own);
  EXPECT_EQ(r->fbm(p, 6, 1e-6), fractalNoise(p, 6, 1e-6, 27u));
  // Shows that the footprint matters at this point; without it the equalities above could hold for
  // a function that ignores its third argument.
  EXPECT_NE(r->fbm(p, 6, 1e-6), own);
  // NaN never equals itself, so zero octaves need isnan rather than EXPECT_EQ.
  EXPECT_TRUE(std::isnan(r->fbm(p, 0)));
}

TEST(RendererFbm, SeedsDifferingOnlyInTheirFractionGiveTheSameWorld) {
  const auto a = bareRenderer(27.0);
  const auto b = bareRenderer(27.9);
  const auto c = bareRenderer(28.0);
  int differing = 0;
  for (int i = 0; i < 50; ++i) {
    const V p = normalize(V{std::sin(0.7 * i), std::cos(1.3 * i), std::sin(0.23 * i + 1)});
    EXPECT_EQ(a->fbm(4 * p, 7, 1e-4), b->fbm(4 * p, 7, 1e-4));
    EXPECT_EQ(a->baseElevation(p), b->baseElevation(p));
    // The bool adds 0 or 1, so at least 46 of the 50 points must tell seed 28 from 27.
    differing += a->baseElevation(p) != c->baseElevation(p);
  }
  EXPECT_GT(differing, 45);
}

TEST(BaseElevation, FineDetailAddsUpToThreeOctaves) {
  struct Case {
    double detail;
    int octaves;
  };
  // The counts fit 5 + floor(3 * detail): 0.34 gives 1.02, so 6; 0.99 gives 2.97, so still 7.
  const Case cases[] = {{0, 5}, {0.34, 6}, {0.99, 7}, {1, 8}};
  const double footprint = 1e-5;  // no octave fades at these frequencies
  for (const Case& c : cases) {
    const auto r = bareRenderer(27, c.detail);
    for (const V p : {V{0, 1, 0}, normalize(V{0.3, -0.5, 0.8}), normalize(V{-0.9, 0.1, -0.2})}) {
      const V w = 2.1 * p;
      const V warp{fractalNoise(w + V{3, 1, 4}, 3, footprint, 27u) - 0.5,
                   fractalNoise(w + V{7, 8, 2}, 3, footprint, 27u) - 0.5,
                   fractalNoise(w + V{2, 9, 5}, 3, footprint, 27u) - 0.5};
      const V q = r->settings.scale * p + 0.8 * warp;
      EXPECT_EQ(r->baseElevation(p, footprint), fractalNoise(q, c.octaves, footprint, 27u))
          << "detail " << c.detail;
    }
  }
}

TEST(BaseElevation, SpreadsOverTheUnitIntervalAroundOneHalf) {
  const auto r = bareRenderer();
  double weightedSum = 0;
  double weights = 0;
  double lowest = 1;
  double highest = 0;
  for (int i = 0; i < 40; ++i) {
    // Latitudes are band centres, from -87.75 to 87.75 degrees, so no sample sits on a pole.
    const double lat = ((i + 0.5) / 40 - 0.5) * std::numbers::pi;
    for (int j = 0; j < 80; ++j) {
      const double lon = j / 40.0 * std::numbers::pi;
      const V p{std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon)};
      const double e = r->baseElevation(p, 1e-3);
      ASSERT_GE(e, 0.0);
      ASSERT_LE(e, 1.0);
      // Equal angular steps crowd samples near the poles; the cosine weights each by the area it
      // stands for.
      weightedSum += std::cos(lat) * e;
      weights += std::cos(lat);
      lowest = std::min(lowest, e);
      highest = std::max(highest, e);
    }
  }
  EXPECT_NEAR(weightedSum / weights, 0.5, 0.08);
  EXPECT_LT(lowest, 0.35);
  EXPECT_GT(highest, 0.65);
}

}  // namespace
}  // namespace planets
