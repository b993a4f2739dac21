#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

#include "render/Renderer.h"
#include "tests/atmosphere/AirWorlds.h"

namespace planets {
namespace {

using air_test::airWorld;
using air_test::airFrame;
using test_support::makeRenderer;

constexpr double pi = std::numbers::pi;

// The extinction integrated by the midpoint rule from the point to where the
// ray leaves the top of the air, in steps of a 400th of the aerosol's scale
// height, the thinnest profile.
V bruteForceDepth(const Renderer& r, V p, V d) {
  const double top = 1 + 8 * r.settings.atmoHeight;
  const double b = dot(p, d);
  const double delta = b * b + top * top - dot(p, p);
  if (delta <= 0) return {};
  const double t0 = std::max(-b - std::sqrt(delta), 0.0);
  const double t1 = std::sqrt(delta) - b;
  if (t0 >= t1) return {};
  const double most = 0.15 * r.settings.atmoHeight / 400;
  const auto steps = static_cast<long>(std::ceil((t1 - t0) / most));
  const double dt = (t1 - t0) / static_cast<double>(steps);
  V sum;
  for (long i = 0; i < steps; ++i) {
    const V q = p + (t0 + (static_cast<double>(i) + 0.5) * dt) * d;
    sum += dt * r.airAtPhase(length(q) - 1, 0, 0).extinction;
  }
  return sum;
}

double worstRelative(V a, V b) {
  return std::max({std::fabs(a.x - b.x) / b.x, std::fabs(a.y - b.y) / b.y,
                   std::fabs(a.z - b.z) / b.z});
}

// A direction at an elevation above the local horizontal of (0, 0, radius).
V atElevation(double e) { return {std::cos(e), 0, std::sin(e)}; }

TEST(AirOpticalDepth, MatchesABruteForceIntegral) {
  const auto r = makeRenderer(airWorld(), airFrame);
  const double A = r->settings.atmoHeight;
  const double top = 1 + 8 * A;
  struct Case {
    const char* what;
    V point;
    V direction;
    double tolerance;
  };
  // Four nodes follow a piece to a part in a million while it spans a few
  // scale heights: rays from the ground. Higher up the uppermost piece (5 A
  // to 8 A) weighs more, and a chord through the planet has no break where
  // it crosses the ground, so those cases are held to what the rule gives.
  const Case cases[] = {
      {"ground, zenith", {0, 0, 1}, {0, 0, 1}, 1e-6},
      {"ground, 30 degrees", {0, 0, 1}, atElevation(pi / 6), 1e-6},
      {"ground, along the horizon", {0, 0, 1}, atElevation(0), 1e-6},
      {"low air, slightly down", {0, 0, 1 + 0.3 * A}, atElevation(-0.01), 3e-6},
      {"mid-air, zenith", {0, 0, 1 + 2 * A}, {0, 0, 1}, 1e-5},
      {"mid-air, grazing below the horizontal",
       {0, 0, 1 + 2 * A},
       atElevation(-std::acos(1 / (1 + 2 * A)) + 1e-4),
       1e-6},
      {"above the top, grazing 2 A up", {-0.5, 1 + 2 * A, 0}, {1, 0, 0}, 3e-5},
      {"high air, zenith", {0, 0, 1 + 5 * A}, {0, 0, 1}, 1e-4},
      {"through the planet", {0, 0, top + 0.1}, {0, 0, -1}, 2e-4},
  };

  for (const Case& c : cases) {
    const V exact = bruteForceDepth(*r, c.point, c.direction);
    const V depth = r->airOpticalDepth(c.point, c.direction);
    ASSERT_GT(exact.x, 0) << c.what;
    const double error = worstRelative(depth, exact);
    std::printf("%-40s depth %.6g  relative error %.2e\n", c.what, exact.z, error);
    EXPECT_LT(error, c.tolerance) << c.what;
  }

  // No air ahead: above the top looking away, or missing the air altogether.
  EXPECT_EQ(r->airOpticalDepth({0, 0, top + 0.1}, {0, 0, 1}), V{});
  EXPECT_EQ(r->airOpticalDepth({0, 2, 0}, {1, 0, 0}), V{});
}

TEST(AirDepthTable, FollowsTheIntegralInsideTheAir) {
  const auto r = makeRenderer(airWorld(), airFrame);
  ASSERT_TRUE(r->airDepthTable);
  ASSERT_EQ(r->airDepthTable->size(), 256u * 512u);
  const double A = r->settings.atmoHeight;

  // Radii and elevations between the table's rows and columns, from the
  // ground to the top and from the horizon to the zenith.
  double worst = 0;
  double worstAltitude = 0, worstElevation = 0;
  for (int i = 0; i <= 40; ++i) {
    const double radius = 1 + 8 * A * std::pow((i + 0.37) / 41.0, 2);
    const double dip = std::acos(1 / radius);
    for (int j = 0; j <= 60; ++j) {
      const double e = -dip + (dip + pi / 2) * std::pow((j + 0.61) / 61.0, 2);
      const V p{0, 0, radius};
      const V d = atElevation(e);
      const V exact = r->airOpticalDepth(p, d);
      const double error = worstRelative(r->lookupAirDepth(p, d), exact);
      if (error > worst) {
        worst = error;
        worstAltitude = (radius - 1) / A;
        worstElevation = e;
      }
    }
  }
  std::printf("table: worst relative error %.3e at altitude %.3f A, elevation %.3e rad\n", worst,
              worstAltitude, worstElevation);
  EXPECT_LT(worst, 5e-3);

  // The same look-up through interpolateAir, given the row's horizon.
  const double radius = 1 + 1.7 * A;
  const double e = 0.3;
  const V viaRadius = r->interpolateAir(radius, e, -std::acos(1 / radius));
  const V viaPoint = r->lookupAirDepth({0, 0, radius}, atElevation(e));
  EXPECT_NEAR(viaRadius.x, viaPoint.x, 1e-12 * viaPoint.x);
  EXPECT_NEAR(viaRadius.z, viaPoint.z, 1e-12 * viaPoint.z);

  // From above the air the look-up starts where the ray enters it; this ray
  // passes 3 A above the ground.
  const V above{0, 0, 1 + 8 * A + 0.5};
  const double sine = (1 + 3 * A) / above.z;
  const V down{sine, 0, -std::sqrt(1 - sine * sine)};
  const V depth = r->lookupAirDepth(above, down);
  const V exact = r->airOpticalDepth(above, down);
  EXPECT_LT(worstRelative(depth, exact), 0.02);
  EXPECT_EQ(r->lookupAirDepth(above, V{0, 0, 1}), V{});
}

TEST(AirCoefficients, ProfilesAndTheirLimits) {
  const auto r = makeRenderer(airWorld(), airFrame);
  const double A = r->settings.atmoHeight;

  // Below the ground the ground's values, above the top nothing.
  const Renderer::AirSample ground = r->airAt(0, 0.3);
  const Renderer::AirSample below = r->airAt(-0.5, 0.3);
  EXPECT_EQ(below.extinction, ground.extinction);
  EXPECT_EQ(below.scatter, ground.scatter);
  const Renderer::AirSample above = r->airAt(8 * A * (1 + 1e-9), 0.3);
  EXPECT_EQ(above.extinction, V{});
  EXPECT_EQ(above.scatter, V{});
  EXPECT_GT(r->airAt(8 * A, 0.3).extinction.z, 0);

  // Columns from the ground up are 0.4 D per unit of air colour for the
  // molecular part, 0.5 aerosol D and ozone D: a vertical ray through the
  // air sums them up to the cut at 8 A.
  const Settings& s = r->settings;
  const V column = r->airOpticalDepth({0, 0, 1}, {0, 0, 1});
  const double aerosol = 0.5 * s.aerosol * s.atmosphere;
  const double ozone = s.ozone * s.atmosphere;
  const double molecular = 0.4 * s.atmosphere * (1 - std::exp(-8.0));
  // The ozone layer's cut at 8 A and the ground leave most of it inside.
  const double ozoneInside =
      0.5 * (std::erf((8 - 3.2) / (1.1 * std::sqrt(2.0))) + std::erf(3.2 / (1.1 * std::sqrt(2.0))));
  EXPECT_NEAR(column.x, molecular * s.atmoColor[0] + aerosol + 0.045 * ozone * ozoneInside,
              1e-6 * column.x);
  EXPECT_NEAR(column.z, molecular * s.atmoColor[2] + aerosol + 0.004 * ozone * ozoneInside,
              1e-6 * column.z);

  // The aerosol scatters 92 % of its extinction, mostly forwards.
  const Renderer::AirSample forward = r->airAtPhase(0, 0, 1);
  EXPECT_DOUBLE_EQ(forward.scatter.x, 0.92 * 0.5 * s.aerosol * s.atmosphere / (0.15 * A));
  EXPECT_GT(r->airAt(0, 1).scatter.x, r->airAt(0, -1).scatter.x);

  // No air, no coefficients and no table.
  Settings airless = airWorld();
  airless.atmosphere = 0;
  const auto none = makeRenderer(airless, airFrame);
  EXPECT_FALSE(none->airDepthTable);
  EXPECT_EQ(none->airAtPhase(0, 1, 1).extinction, V{});
  EXPECT_EQ(none->airAtPhase(0, 1, 1).scatter, V{});
  EXPECT_EQ(none->interpolateAir(1, 0.3, 0), V{});
}

// The sun's transmittance where its disc meets the horizon, and where the
// ray towards it meets no air.
TEST(SunTransmission, EdgeCases) {
  const auto r = makeRenderer(airWorld(), airFrame);
  const double sunRadius = r->settings.sunDiameter * pi / 360;
  const double A = r->settings.atmoHeight;
  const V ground{0, 0, 1};
  // The sun whose centre stands t sun radii above the horizon of the point
  // at this height above the centre, in the x-z plane.
  const auto sunAt = [&](double height, double t) {
    const double h = t * sunRadius - std::acos(std::min(1 / height, 1.0));
    return atElevation(h);
  };
  const auto traced = [&](V p, V sun, double lift) {
    const V up = normalize(p - dot(p, sun) * sun);
    return normalize(std::cos(lift) * sun + std::sin(lift) * up);
  };
  const auto throughAir = [&](V p, V d) {
    const V tau = r->lookupAirDepth(p, d);
    return V{std::exp(-tau.x), std::exp(-tau.y), std::exp(-tau.z)};
  };

  // The sun's centre on the horizon: half the disc, traced from the
  // centroid of the visible half, 4 Rs / (3 pi) above the centre.
  {
    const V sun = sunAt(1, 0);
    const V t = r->sunTransmission(ground, sun);
    const V expected = 0.5 * throughAir(ground, traced(ground, sun, 4 * sunRadius / (3 * pi)));
    EXPECT_NEAR(t.x, expected.x, 1e-12);
    EXPECT_NEAR(t.z, expected.z, 1e-12);
    EXPECT_GT(t.x, 0);
    // Through the long path near the horizon the blue is lost first.
    EXPECT_GT(t.x, t.y);
    EXPECT_GT(t.y, t.z);
  }
  // The whole disc up: the untilted direction.
  {
    const V sun = sunAt(1, 1);
    const V t = r->sunTransmission(ground, sun);
    const V expected = throughAir(ground, sun);
    EXPECT_NEAR(t.x, expected.x, 1e-12);
    EXPECT_NEAR(t.z, expected.z, 1e-12);
  }
  // The whole disc down, and just above: nothing, never a NaN or a negative.
  for (const double t : {-1.0, -1 + 1e-12, -1 + 1e-15}) {
    const V v = r->sunTransmission(ground, sunAt(1, t));
    for (const double c : {v.x, v.y, v.z}) {
      EXPECT_TRUE(c >= 0 && c < 1e-15) << "t = -1 + " << t + 1 << ": " << c;
    }
  }
  // Above the air with the sun's ray missing it: the disc fraction alone,
  // here the whole disc.
  {
    const V high{0, 0, 1 + 8 * A + 0.5};
    EXPECT_EQ(r->sunTransmission(high, normalize(V{1, 0, 0.2})), (V{1, 1, 1}));
    EXPECT_EQ(r->sunTransmission(high, normalize(V{1, 0, -0.2})), (V{1, 1, 1}));
  }
  // Above the air with the sun's ray through it (passing about 0.005 above
  // the ground): read from the entry point.
  {
    const V high{0, 0, 1 + 8 * A + 0.01};
    const V sun = normalize(V{1, 0, -0.1735});
    const V t = r->sunTransmission(high, sun);
    const V expected = throughAir(high, sun);
    EXPECT_LT(t.z, 1);
    EXPECT_NEAR(t.z, expected.z, 1e-12);
  }
}

// Every finite point and unit direction gives a finite transmittance in
// [0, 1] and finite depths, including the planet's centre and points far
// outside.
TEST(SunTransmission, FiniteEverywhere) {
  const auto r = makeRenderer(airWorld(), airFrame);
  const double A = r->settings.atmoHeight;
  std::vector<double> radii{0, 1e-300, 1e-9, 0.5, 1 - 1e-12, 1, 1 + 1e-12};
  for (int i = 0; i <= 16; ++i) radii.push_back(1 + 8 * A * i / 16.0 * 1.25);
  for (const double far : {1.5, 10.0, 1e6, 1e150, 1e200, 1e300}) radii.push_back(far);
  int bad = 0;
  for (const double radius : radii) {
    for (int k = 0; k <= 72; ++k) {
      const double angle = pi * k / 72;
      const V p = radius * V{0.6, 0, 0.8};
      const V d = normalize(V{std::cos(angle) * 0.6 - std::sin(angle) * 0.8, 0.01,
                              std::cos(angle) * 0.8 + std::sin(angle) * 0.6});
      const V t = r->sunTransmission(p, d);
      const V depth = r->lookupAirDepth(p, d);
      const V exact = r->airOpticalDepth(p, d);
      for (const double c : {t.x, t.y, t.z}) {
        if (!(c >= 0 && c <= 1)) ++bad;
      }
      for (const double c : {depth.x, depth.y, depth.z, exact.x, exact.y, exact.z}) {
        if (!std::isfinite(c)) ++bad;
      }
      if (bad != 0) {
        ADD_FAILURE() << "radius " << radius << ", angle " << angle << ": (" << t.x << ", " << t.y
                      << ", " << t.z << ")";
        return;
      }
    }
  }
}

// The table is shared through a process-wide cache of four entries keyed by
// the seven air settings.
TEST(AirDepthTable, CachedByTheAirSettings) {
  Settings s = airWorld();
  s.aerosol = 0.3141;  // keys of their own, unused by other tests
  const auto first = makeRenderer(s, airFrame);
  const auto again = makeRenderer(s, airFrame);
  EXPECT_EQ(first->airDepthTable, again->airDepthTable) << "a repeated key rebuilt the table";

  // A change in any one of the seven values rebuilds.
  std::vector<std::unique_ptr<Renderer>> others;
  const auto variant = [&](auto change) {
    Settings v = s;
    change(v);
    others.push_back(makeRenderer(v, airFrame));
    EXPECT_NE(others.back()->airDepthTable, first->airDepthTable);
  };
  variant([](Settings& v) { v.atmoColor[2] = 0.9; });
  variant([](Settings& v) { v.ozone = 0.5; });
  variant([](Settings& v) { v.atmoHeight = 0.002; });
  // Four newer keys have pushed the first one out.
  variant([](Settings& v) { v.atmosphere = 0.7; });
  const auto rebuilt = makeRenderer(s, airFrame);
  EXPECT_NE(rebuilt->airDepthTable, first->airDepthTable) << "the oldest entry was kept";
  EXPECT_EQ(*rebuilt->airDepthTable, *first->airDepthTable) << "a rebuild changed the table";
}

}  // namespace
}  // namespace planets
