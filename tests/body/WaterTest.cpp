#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render/Renderer.h"
#include "render/surface/Water.h"
#include "tests/support/TestWorlds.h"

namespace planets {
namespace {

using test_support::bareWorld;
using test_support::frameOfSize;
using test_support::makeRenderer;

constexpr double pi = std::numbers::pi;

TEST(WaterFresnel, HeadOnGrazingAndClampedCosines) {
  const double headOn = std::pow((1.333 - 1) / (1.333 + 1), 2);
  struct Case {
    double cosine, expected;
  };
  const Case cases[] = {{1, headOn}, {1.5, headOn}, {0, 1}, {-0.3, 1}};
  for (const Case& c : cases) EXPECT_NEAR(waterFresnel(c.cosine), c.expected, 1e-12) << c.cosine;
  // Reflectance rises steadily towards grazing incidence.
  double last = waterFresnel(1);
  for (double c = 0.95; c > 0; c -= 0.05) {
    EXPECT_GT(waterFresnel(c), last) << c;
    last = waterFresnel(c);
  }
}

// Seen head-on, calm-ish water returns about its head-on Fresnel reflectance
// of the light falling on it: each slope distribution integrates to one.
TEST(WaterBRDF, DirectionalAlbedoIsTheFresnelReflectance) {
  // Mean normal +z, wind along +x, viewer overhead.
  struct Case {
    const char* what;
    double (*brdf)(V l);
  };
  const Case cases[] = {
      {"wind 0.08",
       [](V l) { return windWaterBRDF({0, 0, 1}, {1, 0, 0}, l, {0, 0, 1}, 0.08, 0.13); }},
      {"wind 0.15",
       [](V l) { return windWaterBRDF({0, 0, 1}, {1, 0, 0}, l, {0, 0, 1}, 0.15, 0.24); }},
      {"isotropic", [](V l) { return oceanBRDF({0, 0, 1}, l, {0, 0, 1}, 0.5, 0); }},
      {"isotropic widened", [](V l) { return oceanBRDF({0, 0, 1}, l, {0, 0, 1}, 0.3, 0.1); }},
  };
  for (const Case& c : cases) {
    const int rings = 1500;
    const int sectors = 360;
    const double top = pi / 2;
    double albedo = 0;
    for (int i = 0; i < rings; ++i) {
      const double theta = (i + 0.5) * top / rings;
      for (int j = 0; j < sectors; ++j) {
        const double phi = (j + 0.5) * 2 * pi / sectors;
        const V l{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                  std::cos(theta)};
        albedo += c.brdf(l) * std::cos(theta) * std::sin(theta) * (top / rings) *
                  (2 * pi / sectors);
      }
    }
    EXPECT_NEAR(albedo, waterFresnel(1), 0.0015) << c.what;
  }
}

// The sampler draws facet slopes with the spreads of windWaterBRDF's
// distribution: mean squared slope sx^2/2 along the wind, sy^2/2 across it.
TEST(WaterBRDF, SampledFacetSlopesFollowTheWindSpreads) {
  const V n = normalize(V{0.3, 0.5, 0.8});
  const V t = normalize(cross(V{0, 1, 0}, n));
  const V b = cross(n, t);
  const double sx = 0.12;
  const double sy = 0.3;
  const int grid = 300;
  double along = 0;
  double across = 0;
  for (int i = 0; i < grid; ++i) {
    for (int j = 0; j < grid; ++j) {
      const V m = sampleWindNormal(n, t, sx, sy, (i + 0.5) / grid, (j + 0.5) / grid);
      along += std::pow(dot(m, t) / dot(m, n), 2);
      across += std::pow(dot(m, b) / dot(m, n), 2);
    }
  }
  EXPECT_NEAR(along / (grid * grid), sx * sx / 2, 0.02 * sx * sx);
  EXPECT_NEAR(across / (grid * grid), sy * sy / 2, 0.02 * sy * sy);
}

// The glint of a uniform wind seen on the sphere: the brightest point is the
// mirror point of the sun, and a rougher sea spreads the same light wider.
class Glint : public testing::Test {
 protected:
  static std::unique_ptr<Renderer> ocean(double roughness, double quality) {
    Settings s = bareWorld();
    s.oceanPatchiness = 0;
    s.roughness = roughness;
    s.quality = quality;
    s.phase = 60;
    s.lightAngle = 30;
    // A planet of the default radius is about 300 pixels in radius here, so the
    // footprint (about 0.003 planet radii) is small against wave slopes.
    return makeRenderer(s, frameOfSize(1080, 1080));
  }

  static double glint(const Renderer& r, V p) {
    const V g = r.oceanSun(p, r.toLocal(p));
    return g.x + g.y + g.z;
  }

  // The sphere point at `angle` radians from the mirror point, turned
  // towards `bearing` about it.
  static V around(const Renderer& r, double angle, double bearing) {
    const V mirror = normalize(r.sunDirection + V{0, 0, 1});
    const V e1 = normalize(cross(V{0, 1, 0}, mirror));
    const V e2 = cross(mirror, e1);
    return std::cos(angle) * mirror +
           std::sin(angle) * (std::cos(bearing) * e1 + std::sin(bearing) * e2);
  }
};

TEST_F(Glint, PeaksAtTheMirrorPointOfTheSun) {
  for (const double quality : {0.0, 1.0, 2.0}) {
    SCOPED_TRACE(quality);
    const auto r = ocean(0.6, quality);
    const double peak = glint(*r, around(*r, 0, 0));
    EXPECT_GT(peak, 0);
    for (int k = 0; k < 8; ++k) {
      const double bearing = k * pi / 4;
      EXPECT_LT(glint(*r, around(*r, 0.03, bearing)), peak) << bearing;
      EXPECT_LT(glint(*r, around(*r, 0.4, bearing)), 0.05 * peak) << bearing;
    }
  }
}

TEST_F(Glint, GrowsWiderWithOceanRoughness) {
  double lastSpread = 0;
  double lastPeak = 1e300;
  for (const double roughness : {0.0, 0.3, 0.6, 1.0}) {
    SCOPED_TRACE(roughness);
    const auto r = ocean(roughness, 1);
    const double peak = glint(*r, around(*r, 0, 0));
    double off = 0;
    for (int k = 0; k < 4; ++k) off += glint(*r, around(*r, 0.12, k * pi / 2));
    const double spread = off / (4 * peak);
    EXPECT_GT(spread, lastSpread);
    EXPECT_LT(peak, lastPeak);
    lastSpread = spread;
    lastPeak = peak;
  }
}

}  // namespace
}  // namespace planets
