#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <algorithm>
#include <cstddef>
#include <vector>

#include "render/Renderer.h"
#include "tests/cloudsun/CloudWorld.h"
#include "tests/support/TestWorlds.h"

namespace planets {
namespace {

using cloud_test::atSunElevation;
using cloud_test::cloudWorld;
using cloud_test::extinction;
using cloud_test::litWorld;
using cloud_test::uniform;

constexpr int draft = 0;
constexpr int fine = 1;
constexpr int finalQuality = 2;

TEST(CloudSunWithoutClouds, NoDepthAndFullSunlight) {
  struct Case {
    const char* what;
    double kind;
    double clouds;
  };
  const Case cases[] = {{"no cloud coverage", 0, 0}, {"a gas giant", 1, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings s = litWorld(60);
    s.kind = c.kind;
    s.clouds = c.clouds;
    const auto built = test_support::makeRenderer(s, test_support::frameOfSize(64, 64));
    EXPECT_FALSE(built->cloudSun);
    EXPECT_FALSE(built->cloudShadowPyramid);
    // Also when a volume is present, the settings alone decide.
    s.clouds = 0;
    const auto given = cloudWorld(s, uniform(0.5), 28, c.clouds);
    given->settings.kind = c.kind;
    for (const Renderer* r : {built.get(), given.get()}) {
      for (const double sine : {-0.5, 0.0, 0.5}) {
        const V ground = atSunElevation(*r, sine);
        const V inCloud = ground * (1 + 0.5 * s.cloudHeight);
        EXPECT_EQ(r->cloudSunDepth(inCloud, 12), 0);
        EXPECT_EQ(r->cloudSunDepth(inCloud, 16, ground), 0);
        EXPECT_EQ(r->cloudShadow(ground), 1);
        EXPECT_EQ(r->cachedCloudSun(r->toLocal(inCloud)), 1);
      }
    }
    EXPECT_EQ(built->filteredCloudShadow(atSunElevation(*built, 0.5), 0.01), 1);
    EXPECT_EQ(built->filteredCloudDensity(built->toLocal(atSunElevation(*built, 0.5) *
                                                         (1 + 0.5 * s.cloudHeight)),
                                          0.01),
              0);
  }
}

// On the ground with the sun below the horizon the ray towards it runs
// straight into the planet: nothing of the clouds beyond counts, also for
// points a rounding error off the ground.
TEST(CloudSunDepth, ARayFromTheGroundIntoThePlanetCountsNothing) {
  const Settings s = litWorld(90);
  const auto r = cloudWorld(s, uniform(0.25));
  for (const double sine : {-0.3, -0.01, -1e-6}) {
    for (const double scale : {1 - 2e-16, 1.0, 1 + 2e-16}) {
      SCOPED_TRACE(testing::Message() << "sine " << sine << ", radius " << scale);
      const V ground = atSunElevation(*r, sine) * scale;
      EXPECT_EQ(r->cloudSunDepth(ground, 12), 0);
      EXPECT_EQ(r->cloudSunDepth(ground, 24, r->sunDirection), 0);
    }
  }
  // Ground beyond the whole sun disc's setting, inside the map's margin.
  for (const double sine : {-0.006, -0.01, -0.019}) {
    EXPECT_EQ(r->cloudShadow(atSunElevation(*r, sine)), 1) << sine;
  }
  // Sunlit ground under the same clouds is shaded.
  EXPECT_LT(r->cloudShadow(atSunElevation(*r, 0.3)), 0.9);
}

// Under the limb on the night side the sun ray dives into the ground: only
// the cloud between the point and the ground counts, none of the far side.
TEST(CloudSunDepth, ANightSidePointMarchesOnlyDownToTheGround) {
  struct Case {
    double sine;
    double altitude;  // cloud heights
  };
  const Case cases[] = {{-0.3, 0.5}, {-0.1, 0.9}, {-0.6, 0.3}};
  for (const double profile : {0.0, 1.0}) {
    Settings s = litWorld(90);
    s.cloudProfile = profile;
    const double density = 0.25;
    const auto r = cloudWorld(s, uniform(density));
    const double H = s.cloudHeight;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "profile " << profile << ", sine " << c.sine);
      const V p = atSunElevation(*r, c.sine) * (1 + c.altitude * H);
      const double b = dot(p, r->sunDirection);
      const double inner = 1 + 0.16 * H;
      ASSERT_GT(b * b + 1 - dot(p, p), 0) << "the ray must meet the ground";
      // Down to where the ray leaves the low shell through its base.
      const double toBase = -b - std::sqrt(b * b + inner * inner - dot(p, p));
      const double expected = extinction(s) * density * toBase;
      EXPECT_NEAR(r->cloudSunDepth(p, 12), expected, 1e-9 * expected);
    }
  }
}

// "Soft twilight" leaves the band between the low tops and the cirrus out of
// the march; "Sunlit storm tops" marches it.
TEST(CloudSunDepth, SoftTwilightCountsOnlyWhatLiesAboveTheCirrusBase) {
  const double density = 0.25;
  struct Case {
    const char* what;
    double profile;
    double from;  // lower end of the marched column, cloud heights
  };
  const Case cases[] = {{"soft twilight", 0, 1.1}, {"storm tops", 1, 1.05}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings s = litWorld(40);
    s.cloudProfile = c.profile;
    const auto r = cloudWorld(s, uniform(density));
    const double H = s.cloudHeight;
    // The sun straight overhead of a point between 1 + H and 1 + 1.1 H.
    const V p = r->sunDirection * (1 + 1.05 * H);
    const double expected = extinction(s) * density * ((1 + 1.5 * H) - (1 + c.from * H));
    for (const int steps : {8, 12, 16, 24}) {
      EXPECT_NEAR(r->cloudSunDepth(p, steps), expected, 1e-9 * expected) << steps;
    }
  }
}

// A smooth cloud field whose transmittance changes slowly between voxels.
double smoothField(V d, double) { return 0.05 * (1 + 0.5 * d.x + 0.3 * d.y); }

// Visible body points in the cloud layer on the sunlit side, body frame,
// where the sun stands higher than the terminator band.
std::vector<V> sunlitCloudPoints(const Renderer& r, double minimumSine) {
  std::vector<V> out;
  const double H = r.settings.cloudHeight;
  for (int i = -6; i <= 6; ++i) {
    for (int j = -6; j <= 6; ++j) {
      const double x = i / 7.0;
      const double y = j / 7.0;
      if (x * x + y * y >= 1) continue;
      const V n{x, y, std::sqrt(1 - x * x - y * y)};
      if (dot(n, r.sunDirection) < minimumSine) continue;
      for (const double altitude : {0.2, 0.5, 0.95, 1.05, 1.3, 1.49}) {
        out.push_back(r.toLocal(n * (1 + altitude * H)));
      }
    }
  }
  return out;
}

// The largest edge-mask value among the eight voxels a look-up at the
// body-frame point p blends.
float edgeAround(const Renderer& r, V p) {
  const int W = r.volumeColumns;
  const int N = r.volumeRows;
  const int K = r.volumeLayers;
  const double radius = length(p);
  const double u = ((radius - 1) / r.settings.cloudHeight - 0.16) / 1.34 * (K - 1);
  const V q = r.toWeather(p) / radius;
  const double cx = W * (std::atan2(q.x, q.z) / (2 * std::numbers::pi) + 0.5);
  const double cy = (N - 1) * (std::asin(q.y) / std::numbers::pi + 0.5);
  const int c0 = static_cast<int>(std::floor(cx)) % W;
  const int y0 = std::min(static_cast<int>(std::floor(cy)), N - 2);
  const int z0 = std::min(static_cast<int>(std::floor(u)), K - 2);
  float most = 0;
  for (int k = z0; k <= z0 + 1; ++k) {
    for (int y = y0; y <= y0 + 1; ++y) {
      for (const int c : {c0, (c0 + 1) % W}) {
        most = std::max(most, (*r.cloudSunEdge)[(static_cast<std::size_t>(k) * N + y) * W + c]);
      }
    }
  }
  return most;
}

TEST(CachedCloudSun, FollowsTheExactMarchWhereTheGridIsTrusted) {
  for (const double quality : {1.0, 2.0}) {
    SCOPED_TRACE(quality);
    const auto r = cloudWorld(litWorld(35, 20, quality), smoothField);
    const int steps = quality == 2 ? 16 : 12;
    const std::vector<V> points = sunlitCloudPoints(*r, 0.2);
    int compared = 0;
    for (const V p : points) {
      if (edgeAround(*r, p) > 0) continue;
      ++compared;
      const double exact = std::exp(-r->cloudSunDepth(r->toWorld(p), steps));
      // The grid's trilinear blend of voxel transmittances.
      EXPECT_NEAR(r->cachedCloudSun(p), exact, 0.01);
    }
    EXPECT_GT(compared, 100);
  }
}

TEST(CachedCloudSun, MarchesExactlyWithoutAGridAndAtTheTerminator) {
  struct Case {
    const char* what;
    double quality;
    double intensity;
    double profile;
    std::vector<double> sines;
  };
  const Case cases[] = {
      {"draft", draft, 1.7, 0, {-0.3, 0, 0.3, 0.9}},
      {"no light", fine, 0, 0, {-0.3, 0.3, 0.9}},
      {"terminator band, soft twilight", fine, 1.7, 0, {-0.079, -0.01, 0, 0.01, 0.079}},
      {"low sun and night, storm tops", finalQuality, 1.7, 1, {-0.5, -0.01, 0.05, 0.079}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings s = litWorld(90, 0, c.quality);
    s.intensity = c.intensity;
    s.cloudProfile = c.profile;
    const auto r = cloudWorld(s, smoothField);
    EXPECT_EQ(static_cast<bool>(r->cloudSun), c.quality != draft && c.intensity > 0);
    const int steps = c.quality == finalQuality ? 16 : 12;
    for (const double sine : c.sines) {
      for (const double altitude : {0.3, 1.2}) {
        const V p = r->toLocal(atSunElevation(*r, sine) * (1 + altitude * s.cloudHeight));
        EXPECT_EQ(r->cachedCloudSun(p), std::exp(-r->cloudSunDepth(r->toWorld(p), steps)))
            << sine;
      }
    }
  }
}

TEST(CachedCloudSun, AboveTheCloudsOnTheSunwardHalfIsFullSunlight) {
  const auto r = cloudWorld(litWorld(90), uniform(0.5));
  const double top = 1 + 1.5 * r->settings.cloudHeight;
  for (const double sine : {0.0, 0.02, 0.5}) {
    EXPECT_EQ(r->cachedCloudSun(r->toLocal(atSunElevation(*r, sine) * top)), 1);
  }
  // The same height on the night side looks into the clouds below.
  const V night = atSunElevation(*r, -0.3) * top;
  EXPECT_LT(r->cachedCloudSun(r->toLocal(night)), 1);
}

TEST(CloudShadow, AveragesTheDiscOverTheCentreMarch) {
  // A sun disc far smaller than any voxel sees what its centre sees, at
  // every quality, up to the step count of each.
  for (const double quality : {0.0, 1.0, 2.0}) {
    Settings s = litWorld(50, 0, quality);
    s.sunDiameter = 0.05;
    const auto r = cloudWorld(s, smoothField);
    for (const double sine : {0.2, 0.6, 0.95}) {
      const V g = atSunElevation(*r, sine);
      const double centre = std::exp(-r->cloudSunDepth(g, 24));
      EXPECT_NEAR(r->cloudShadow(g), centre, 2e-3) << quality << " " << sine;
    }
  }
  // A cloudless sky gives full sunlight; the disc's weights sum to one.
  for (const double quality : {0.0, 1.0, 2.0}) {
    const auto r = cloudWorld(litWorld(50, 0, quality), uniform(0));
    EXPECT_NEAR(r->cloudShadow(atSunElevation(*r, 0.5)), 1, 1e-15);
  }
}

// The cloud sun functions give finite values in range at the terminator, the
// poles, the shell bounds, the centre and far away.
TEST(CloudSunRobustness, FiniteEverywhere) {
  const auto patchy = [](V d, double altitude) {
    return d.x > 0.3 ? 0.8 : (altitude > 1 ? 0.1 : 0.0);
  };
  for (const double quality : {0.0, 1.0, 2.0}) {
    for (const double profile : {0.0, 1.0}) {
      Settings s = litWorld(90, 30, quality);
      s.cloudProfile = profile;
      s.sunDiameter = 10;
      const auto r = cloudWorld(s, patchy);
      const double H = s.cloudHeight;
      const double radii[] = {0,
                              1e-300,
                              1 - 1e-16,
                              1,
                              1 + 1e-16,
                              1 + 0.16 * H,
                              1 + H,
                              1 + 1.1 * H,
                              1 + 1.5 * H,
                              std::nextafter(1 + 1.5 * H, 2.0),
                              2,
                              1e10,
                              1e200};
      std::vector<V> directions = {{0, 1, 0}, {0, -1, 0}, r->toWorld({0, 1, 0}),
                                   r->toWorld({0, -1, 0})};
      for (const double sine : {-1.0, -0.02, -1e-9, 0.0, 1e-9, 0.08, 0.14, 1.0}) {
        directions.push_back(atSunElevation(*r, sine));
      }
      for (const V d : directions) {
        for (const double radius : radii) {
          const V p = d * radius;
          const V local = r->toLocal(p);
          const double depth = r->cloudSunDepth(p, 12);
          ASSERT_TRUE(std::isfinite(depth) && depth >= 0) << radius;
          const double values[] = {r->cloudShadow(p), r->cachedCloudSun(local),
                                   r->filteredCloudShadow(p, 0), r->filteredCloudShadow(p, 1e-3),
                                   r->filteredCloudShadow(p, 0.5)};
          for (const double v : values) ASSERT_TRUE(v >= 0 && v <= 1) << radius << " " << v;
          for (const double f : {0.0, 1e-3, 0.5}) {
            const double density = r->filteredCloudDensity(local, f);
            ASSERT_TRUE(std::isfinite(density) && density >= 0) << radius;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace planets
