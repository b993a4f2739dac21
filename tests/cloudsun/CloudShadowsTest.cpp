#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include "foundation/BoundedParallel.h"
#include "render/Pyramid.h"
#include "render/Renderer.h"
#include "tests/cloudsun/CloudWorld.h"

namespace planets {
namespace {

using cloud_test::atSunElevation;
using cloud_test::cloudWorld;
using cloud_test::columns;
using cloud_test::litWorld;
using cloud_test::uniform;

// The ground point of shadow-map texel (column c, row a), world frame.
V texelGround(const Renderer& r, int c, int a) {
  const int rows = columns / 2 + 1;
  const double lambda = (static_cast<double>(c) / columns - 0.5) * 2 * std::numbers::pi;
  const double phi = (static_cast<double>(a) / (rows - 1) - 0.5) * std::numbers::pi;
  V d{std::sin(lambda) * std::cos(phi), std::sin(phi), std::cos(lambda) * std::cos(phi)};
  if (a == 0) d = {0, -1, 0};
  if (a == rows - 1) d = {0, 1, 0};
  return r.toWorld(r.fromWeather(d));
}

TEST(CloudShadowMap, MarchesTheDaySideAndLeavesTheNightSideLit) {
  const auto r = cloudWorld(litWorld(70, 25), uniform(0.25));
  ASSERT_TRUE(r->cloudShadowPyramid);
  const std::vector<float>& map = *r->cloudShadowPyramid->levels[0];
  const int rows = columns / 2 + 1;
  ASSERT_EQ(map.size(), static_cast<std::size_t>(columns) * rows);
  int lit = 0;
  int nearNight = 0;
  for (int a = 0; a < rows; ++a) {
    for (int c = 0; c < columns; ++c) {
      const V g = texelGround(*r, c, a);
      const double sine = dot(g, r->sunDirection);
      const float texel = map[static_cast<std::size_t>(a) * columns + c];
      if (sine <= -0.02) {
        EXPECT_EQ(texel, 1.0f);
      } else if (sine < -0.006) {
        // Marched, but the ray runs into the ground at once.
        EXPECT_EQ(texel, 1.0f);
        ++nearNight;
      } else if (sine > 0.05) {
        EXPECT_LT(texel, 0.9f);
        EXPECT_EQ(texel, static_cast<float>(r->cloudShadow(g)));
        ++lit;
      }
    }
  }
  EXPECT_GT(lit, 100);
  EXPECT_GT(nearNight, 0);
}

TEST(CloudShadowMap, WithoutAMapTheShadowIsTheExactOne) {
  struct Case {
    const char* what;
    double quality;
    double intensity;
    bool dropVolume;
  };
  const Case cases[] = {
      {"draft", 0, 1.7, false}, {"no light", 1, 0, false}, {"no density volume", 2, 1.7, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings s = litWorld(60, 0, c.quality);
    s.intensity = c.intensity;
    const auto r = cloudWorld(s, [](V d, double) { return d.x > 0 ? 0.6 : 0.0; });
    if (c.dropVolume) {
      r->densityVolume.reset();
      r->cloudShadowPyramid.reset();
      r->prepareCloudShadows();
    }
    ASSERT_FALSE(r->cloudShadowPyramid);
    for (const double sine : {0.1, 0.5, 0.9}) {
      const V g = atSunElevation(*r, sine);
      for (const double f : {0.0, 0.001, 0.3}) {
        EXPECT_EQ(r->filteredCloudShadow(g, f), r->cloudShadow(g));
      }
    }
  }
}

// A lone tall cloud over the disc's centre, lit from the right: its shadow on
// the ground falls to the left of it. Compared as the difference of shaded
// ground with and without the cloud.
TEST(CloudShadowMap, TheShadowFallsAwayFromTheSun) {
  Settings s = litWorld(60);
  s.cloudHeight = 0.1;
  s.ambient = 0;
  const auto r = cloudWorld(s, [](V, double) { return 0.0; });
  // The weather-frame direction under the disc's centre.
  const V centre = r->toWeather(r->toLocal({0, 0, 1}));
  Renderer& world = *r;
  const auto blob = [&](V d, double) { return dot(d, centre) > std::cos(0.12) ? 0.6 : 0.0; };
  const auto clouded = cloudWorld(s, blob);
  ASSERT_TRUE(clouded->cloudShadowPyramid);

  // The share of the sunlit ground's light that the cloud takes away.
  const auto darkening = [&](double x) {
    const V p{x, 0, std::sqrt(1 - x * x)};
    const V lit = world.shadeBody(p);
    const V shaded = clouded->shadeBody(p);
    return 1 - (shaded.x + shaded.y + shaded.z) / (lit.x + lit.y + lit.z);
  };
  double weighted = 0;
  double total = 0;
  // The terminator lies at x = -0.5.
  for (int i = -22; i <= 40; ++i) {
    const double x = i / 50.0;
    const double d = darkening(x);
    EXPECT_GE(d, -1e-12) << x;
    weighted += d * x;
    total += d;
  }
  ASSERT_GT(total, 0);
  // Mid-cloud height 0.083 under a sun 60 degrees from the zenith: about
  // 0.14 radii towards -x.
  EXPECT_LT(weighted / total, -0.07);
  for (const double x : {0.1, 0.2, 0.3}) EXPECT_GT(darkening(-x), darkening(x) + 0.1) << x;
}

TEST(CloudShadowMap, AFootprintBelowHalfATexelReadsOneTap) {
  const auto r = cloudWorld(litWorld(40), [](V d, double) { return 0.3 + 0.3 * d.x; });
  const Renderer::Pyramid& map = *r->cloudShadowPyramid;
  for (const double sine : {0.3, 0.7}) {
    const V p = atSunElevation(*r, sine);
    const V w = r->toWeather(r->toLocal(p));
    const double m = std::hypot(w.x, w.z);
    const double mm = std::max(m, 0.2);
    // Half a level-0 texel along the parallel.
    const double f = 0.5 * 2 * std::numbers::pi * mm / columns;
    EXPECT_EQ(r->filteredCloudShadow(p, f), r->samplePyramid(map, w, 0, 0.65 * f * mm));
    // Wider footprints spread two taps but stay a visibility.
    const double wide = r->filteredCloudShadow(p, 8 * f);
    EXPECT_TRUE(wide >= 0 && wide <= 1);
  }
  // At a pole the look-up is a single tap whatever the footprint.
  const V pole = r->toWorld(r->fromWeather({0, 1, 0}));
  EXPECT_EQ(r->filteredCloudShadow(pole, 0.2),
            r->samplePyramid(map, {0, 1, 0}, 0, 0.65 * 0.2 * 0.2));
}

TEST(FilteredCloudDensity, ZeroOutsideTheInnerLayers) {
  const double density = 0.25;
  const auto r = cloudWorld(litWorld(40), uniform(density));
  const double H = r->settings.cloudHeight;
  const V d = r->toLocal(atSunElevation(*r, 0.4));
  for (const double f : {0.0, 0.01, 1.0}) {
    EXPECT_EQ(r->filteredCloudDensity(d * (1 + 0.16 * H), f), 0);
    EXPECT_EQ(r->filteredCloudDensity(d * (1 + 1.5 * H * (1 + 1e-12)), f), 0);
    EXPECT_EQ(r->filteredCloudDensity(d * (1 + 2 * H), f), 0);
    EXPECT_EQ(r->filteredCloudDensity(d * 1.0, f), 0);
    EXPECT_NEAR(r->filteredCloudDensity(d * (1 + 0.7 * H), f), density, 1e-7);
  }
  // Without a pyramid the unfiltered look-up answers.
  r->densityPyramid.reset();
  EXPECT_EQ(r->filteredCloudDensity(d * (1 + 0.7 * H), 0.5),
            r->cloudVolumeDensity(d * (1 + 0.7 * H)));
}

// Every grid is a per-voxel result: the same bits on one thread or many.
TEST(CloudSunGrids, SameBitsOnOneThreadAsOnThePool) {
  const auto patchy = [](V d, double altitude) {
    return std::fabs(std::sin(9 * d.x + 5 * d.y)) * (altitude < 1 ? 0.5 : 0.1);
  };
  const auto pooled = cloudWorld(litWorld(80, 10, 2), patchy);
  std::unique_ptr<Renderer> serial;
  {
    const auto hold = foundation::holdWorkerSlots();
    serial = cloudWorld(litWorld(80, 10, 2), patchy);
  }
  EXPECT_TRUE(*pooled->cloudSun == *serial->cloudSun);
  EXPECT_TRUE(*pooled->cloudSunEdge == *serial->cloudSunEdge);
  const auto& a = pooled->cloudShadowPyramid->levels;
  const auto& b = serial->cloudShadowPyramid->levels;
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t l = 0; l < a.size(); ++l) EXPECT_TRUE(*a[l] == *b[l]);
  // The patchy field has fast changes for the edge mask to mark.
  double marked = 0;
  for (const float e : *pooled->cloudSunEdge) marked += e;
  EXPECT_GT(marked, 0);
}

}  // namespace
}  // namespace planets
