#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "render/Moons.h"
#include "render/Renderer.h"
#include "tests/moons/MoonScenes.h"
#include "tests/support/DiscArea.h"

namespace planets {
namespace {

using moon_test::awayFromSun;
using moon_test::behind;
using moon_test::differingPixels;
using moon_test::inFront;
using moon_test::moonFrame;
using moon_test::moonScene;
using moon_test::Orbit;
using moon_test::placeMoon;
using moon_test::renderFrame;
using moon_test::towardsSun;
using test_support::discArea;
using test_support::noProgress;

constexpr double pi = std::numbers::pi;

// The area shared by a disc of radius a at the origin and one of radius b
// whose centre lies at distance c, integrated numerically along x.
double lensArea(double a, double b, double c) {
  const int steps = 200000;
  const double x0 = std::max(-a, c - b), x1 = std::min(a, c + b);
  if (!(x1 > x0)) return 0;
  const double dx = (x1 - x0) / steps;
  double area = 0;
  for (int i = 0; i < steps; ++i) {
    const double x = x0 + (i + 0.5) * dx;
    const double ha = std::sqrt(std::max(a * a - x * x, 0.0));
    const double hb = std::sqrt(std::max(b * b - (x - c) * (x - c), 0.0));
    area += 2 * std::min(ha, hb) * dx;
  }
  return area;
}

struct VisibilityCase {
  const char* what;
  V point, centre;
  double radius;
  double expected;
};

// The sun straight up (+z) with an angular radius of 0.02.
TEST(SphereVisibility, ClosedCases) {
  const double s = 0.02;
  const double smallAlpha = std::asin(0.01 / 10);
  const VisibilityCase cases[] = {
      {"inside the sphere", {0, 0, 0}, {0.1, 0, 0.2}, 0.5, 0},
      {"on the sphere's surface", {0, 0, 0}, {0, 0, 0.5}, 0.5, 0},
      {"clear of the sun's cone", {0, 0, 0}, {3, 0, 10}, 0.5, 1},
      {"disc inside the sun's disc", {0, 0, 0}, {0, 0, 10}, 0.01, 1 - smallAlpha * smallAlpha / (s * s)},
      {"sun fully covered", {0, 0, 0}, {0.02, 0, 10}, 1, 0},
      {"sphere behind the point", {0, 0, 0}, {0, 0, -10}, 1, 1},
      {"beside the cone, behind the point", {1, 2, 0}, {1.1, 2, -3}, 0.5, 1},
  };
  for (const VisibilityCase& c : cases) {
    EXPECT_NEAR(sphereVisibility(c.point, {0, 0, 1}, c.centre, c.radius, s), c.expected, 1e-12)
        << c.what;
  }
}

struct OverlapCase {
  double alpha, theta;  // in units of the sun's angular radius
};

// Partial eclipses: the covered part of the sun's disc is the lens shared
// with the sphere's disc.
TEST(SphereVisibility, PartialOverlapIsTheSharedLens) {
  const double s = 0.01, distance = 20;
  const OverlapCase cases[] = {
      {0.5, 0.8}, {1, 1}, {2, 2.5}, {0.3, 1.2}, {1.5, 0.9}, {0.9, 0.2},
  };
  for (const OverlapCase& c : cases) {
    const double alpha = c.alpha * s, theta = c.theta * s;
    const V centre = distance * V{std::sin(theta), 0, std::cos(theta)};
    const double radius = distance * std::sin(alpha);
    const double expected = 1 - lensArea(s, alpha, theta) / (pi * s * s);
    EXPECT_NEAR(sphereVisibility({0, 0, 0}, {0, 0, 1}, centre, radius, s), expected, 2e-6)
        << "alpha " << c.alpha << " theta " << c.theta;
  }
}

TEST(Orbit, PlacementAndReduction) {
  const V edgeOn = orbitPosition(2, 90, 90, 0);
  EXPECT_NEAR(edgeOn.x, 0, 1e-15);
  EXPECT_NEAR(edgeOn.y, 0, 1e-15);
  EXPECT_DOUBLE_EQ(edgeOn.z, 2);
  const V faceOn = orbitPosition(3, 90, 0, 90);
  EXPECT_DOUBLE_EQ(faceOn.x, -3);
  EXPECT_NEAR(faceOn.y, 0, 1e-15);
  EXPECT_DOUBLE_EQ(faceOn.z, 0);
  // Angles are reduced to [-180, 180] before use: whole turns change nothing.
  const V once = orbitPosition(2.5, 37, 55, 12);
  const V later = orbitPosition(2.5, 37 + 360 * 1000, 55, 12 - 720);
  EXPECT_EQ(once, later);
}

TEST(Moons, PlacementForTheFrameTime) {
  Settings s = moonScene();
  s.moonCount = 2;
  placeMoon(s, 0, {1.05, 20, 40, 10, 0.16});
  placeMoon(s, 1, {2.5, 30, 60, 5, 0.1});
  s.moon2Speed = 12;
  Frame f = moonFrame;
  f.seconds = 2.5;
  const Renderer r(s, f, noProgress());
  ASSERT_EQ(r.activeMoons, 2);
  // A distance below size + 1.02 is raised to it.
  EXPECT_EQ(r.moons[0].centre, orbitPosition((0.16 + 1) + 0.02, 20, 40, 10));
  EXPECT_EQ(r.moons[1].centre, orbitPosition(2.5, 12 * 2.5 + 30, 60, 5));
  EXPECT_EQ(r.moons[0].radius, 0.16);
  ASSERT_TRUE(r.moons[0].renderer && r.moons[1].renderer);
  EXPECT_FALSE(r.moons[2].renderer);
  // The nested renderer is the moon's: its radius in pixels is the moon's.
  EXPECT_DOUBLE_EQ(r.moons[1].renderer->radiusPixels, r.radiusPixels * 0.1);

  // A speed of 12 degrees per second comes back after 30 seconds.
  f.seconds = 32.5;
  const Renderer again(s, f, noProgress());
  const V a = r.moons[1].centre, b = again.moons[1].centre;
  EXPECT_NEAR(a.x, b.x, 1e-12);
  EXPECT_NEAR(a.y, b.y, 1e-12);
  EXPECT_NEAR(a.z, b.z, 1e-12);
}

TEST(Moons, WithoutMoonsNothingEclipses) {
  Settings s = moonScene();
  s.moonCount = 0;
  placeMoon(s, 0, towardsSun(3, 0.5));
  const Renderer r(s, moonFrame, noProgress());
  EXPECT_EQ(r.activeMoons, 0);
  EXPECT_FALSE(r.moons[0].renderer);
  EXPECT_EQ(r.moonVisibility({0.8, 0, 0.6}, r.sunDirection, -1), 1);
  EXPECT_EQ(r.moonRayVisibility({0.8, 0, 0.6}, r.sunDirection, -1), 1);
}

TEST(Moons, RayVisibilityMeetsOnlyMoonsAhead) {
  Settings s = moonScene();
  s.moonCount = 1;
  placeMoon(s, 0, towardsSun(3, 0.3));
  const Renderer r(s, moonFrame, noProgress());
  const V L = r.sunDirection;
  EXPECT_EQ(r.moonRayVisibility(L, L, -1), 0);
  EXPECT_EQ(r.moonRayVisibility(L, L, 0), 1);
  EXPECT_EQ(r.moonRayVisibility(L, -L, -1), 1);
  EXPECT_EQ(r.moonRayVisibility(L, V{0, 1, 0}, -1), 1);
}

// A moon whose disc lies inside the planet's, behind it, changes no pixel;
// nor do the settings of the moon slots not in use.
TEST(MoonLayers, HiddenMoonAndUnusedSlotsChangeNothing) {
  const Settings bare = moonScene();
  const std::vector<Pixel> reference = renderFrame(bare);

  Settings hidden = bare;
  hidden.moonCount = 1;
  placeMoon(hidden, 0, behind(3, 0.5));
  hidden.moon2Size = 0.6;
  EXPECT_EQ(differingPixels(renderFrame(hidden), reference), 0u);

  Settings one = bare;
  one.moonCount = 1;
  placeMoon(one, 0, {2.5, 10, 20, 0, 0.2});
  const std::vector<Pixel> withOne = renderFrame(one);
  EXPECT_GT(differingPixels(withOne, reference), 0u);
  Settings others = one;
  placeMoon(others, 1, inFront(2, 0.6));
  placeMoon(others, 2, towardsSun(1.5, 0.4));
  others.moon2Style = 3;
  others.moon3Seed = 5;
  others.moon3Tint[0] = 0.2;
  others.moon2Brightness = 4;
  EXPECT_EQ(differingPixels(renderFrame(others), withOne), 0u);
}

// A moon in front of the planet hides the body's pixels completely: the
// planet's colours do not reach them.
TEST(MoonLayers, MoonInFrontHidesThePlanet) {
  Settings s = moonScene();
  s.moonCount = 1;
  s.planetshine = 0;  // the planet's light on the moon would carry its colours
  placeMoon(s, 0, inFront(2, 0.5));
  Settings recoloured = s;
  recoloured.low[0] = 0.9;
  recoloured.high[1] = 0.02;
  recoloured.ocean[2] = 0.7;
  recoloured.sea = 0.9;
  const Renderer a(s, moonFrame, noProgress());
  const Renderer b(recoloured, moonFrame, noProgress());
  const double cx = 80, cy = 30, moonPixels = 0.5 * a.radiusPixels;
  int inside = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 160; ++x) {
      const double du = std::fabs(x + 0.5 - cx) + 0.5, dv = std::fabs(y + 0.5 - cy) + 0.5;
      if (du * du + dv * dv >= moonPixels * moonPixels) continue;
      ++inside;
      const Pixel p = a.pixel(x, y), q = b.pixel(x, y);
      EXPECT_TRUE(moon_test::sameBits(p, q)) << x << ", " << y;
      EXPECT_EQ(p.a, 1);
    }
  }
  EXPECT_GT(inside, 200);
  // Off the moon the planet's colours show.
  EXPECT_FALSE(moon_test::sameBits(a.pixel(80, 44), b.pixel(80, 44)));
}

// A moon between the sun and a ground point takes the covered part of the
// sun's disc: with the moon's disc wholly inside the sun's, 1 - alpha^2/s^2.
TEST(MoonLayers, EclipseDimsTheGroundByTheCoveredFraction) {
  Settings s = moonScene();
  s.sunDiameter = 10;
  s.ambient = 0;
  s.sea = 0;
  const Renderer clear(s, moonFrame, noProgress());
  const double sunRadius = 5 * pi / 180;
  // Orbit radius 8, so the moon is 7 from the point beneath it; its angular
  // radius there is half the sun's.
  const double size = 7 * std::sin(sunRadius / 2);
  s.moonCount = 1;
  placeMoon(s, 0, towardsSun(8, size));
  const Renderer eclipsed(s, moonFrame, noProgress());
  const V L = clear.sunDirection;
  for (const V offset : {V{0, 0, 0}, V{-0.05, 0.1, 0}, V{0.04, -0.12, 0}}) {
    const V p = L + offset;
    const double x = 80 + p.x * clear.radiusPixels, y = 30 + p.y * clear.radiusPixels;
    const Pixel lit = clear.sample(x, y, 1, 1);
    const Pixel dim = eclipsed.sample(x, y, 1, 1);
    const V ground{p.x, p.y, std::sqrt(1 - p.x * p.x - p.y * p.y)};
    const double alpha = std::asin(size / length(eclipsed.moons[0].centre - ground));
    ASSERT_GT(lit.r, 0);
    EXPECT_NEAR(dim.r / lit.r, 1 - alpha * alpha / (sunRadius * sunRadius), 1e-5);
    EXPECT_NEAR(dim.g / lit.g, 1 - alpha * alpha / (sunRadius * sunRadius), 1e-5);
  }
}

// Every pixel near a moon's limb is covered by the fraction of its square
// that the moon's disc covers.
TEST(MoonLayers, LimbCoverageMatchesTheExactArea) {
  for (const double quality : {1.0, 2.0}) {
    Settings s = moonScene();
    s.quality = quality;
    s.moonCount = 1;
    placeMoon(s, 0, {2.6, 0, 0, 0, 0.45});
    const Renderer r(s, moonFrame, noProgress());
    const double mr = 0.45 * r.radiusPixels;
    const double mx = 80 + 2.6 * r.radiusPixels, my = 30;
    double worst = 0;
    for (int y = static_cast<int>(my - mr) - 2; y <= static_cast<int>(my + mr) + 2; ++y) {
      for (int x = static_cast<int>(mx - mr) - 2; x <= static_cast<int>(mx + mr) + 2; ++x) {
        const double exact =
            discArea((x - mx) / mr, (x + 1 - mx) / mr, (y - my) / mr, (y + 1 - my) / mr) * mr * mr;
        worst = std::max(worst, std::fabs(r.pixel(x, y).a - exact));
      }
    }
    EXPECT_LT(worst, 5e-5) << "quality " << quality;
  }
}

// Where two moons overlap on the image, the one with the nearer front is
// shaded.
TEST(MoonLayers, NearerMoonWinsTheRay) {
  Settings s = moonScene();
  s.moonCount = 2;
  s.planetshine = 0;
  placeMoon(s, 0, {2.5, 90, 90, 0, 0.15});  // (0, 0, 2.5): in front
  placeMoon(s, 1, {2.5, 90, 90, 0, 0.3});   // same spot, larger
  const Renderer r(s, moonFrame, noProgress());
  // Both fronts are at 2.5 + R; the larger moon's is nearer.
  Settings only = s;
  only.moon1Distance = 6;
  only.moon1Orbit = -90;  // moon 1 far behind the planet
  const Renderer second(only, moonFrame, noProgress());
  EXPECT_TRUE(moon_test::sameBits(r.sample(80.5, 30.5, 1, 1), second.sample(80.5, 30.5, 1, 1)));
}

}  // namespace
}  // namespace planets
