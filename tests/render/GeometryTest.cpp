/*
 * Checks the geometry a Renderer derives while it is built, along with the quality and emission
 * colour it keeps. The tests start from the valid smallScene() and sceneFrame, change a few
 * fields, construct a renderer and read its members directly, without rendering a pixel. World x
 * points right, y up and z towards the viewer, and angles in the tables are in degrees.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render/Renderer.h"
#include "tests/render/RenderTestScene.h"

namespace planets {
namespace {

using render_test::sceneFrame;
using render_test::smallScene;
using test_support::noProgress;

// An absolute bound, so it suits components of about unit size; near 1 it allows some 4500
// rounding steps.
constexpr double tolerance = 1e-12;

void expectNear(V a, V b, const char* what) {
  EXPECT_NEAR(a.x, b.x, tolerance) << what;
  EXPECT_NEAR(a.y, b.y, tolerance) << what;
  EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

struct Orientation {
  double tilt, latitude, longitude, rotation, spin, seconds;
};

// The last two rows spin through 180 * 1e9 = 1.8e11 degrees, exactly 5e8 turns. In radians that is
// about 3.1e9, where neighbouring doubles lie 5e-7 apart, so converting before reducing to one
// turn could miss the 1e-9 bound of the viewer test.
const Orientation orientations[] = {
    {0, 0, 0, 0, 0, 0},         {-20, 28, 15, 0, 0, 0},     {180, -90, -360, 3600, 0, 0},
    {33, 90, 271, -1234, 7, 0}, {-179, 45, 0, 0, 180, 1e9}, {90, -12, 360, -3600, -180, -1e9},
};

Renderer orientedRenderer(const Orientation& o) {
  Settings s = smallScene();
  s.tilt = o.tilt;
  s.latitude = o.latitude;
  s.longitude = o.longitude;
  s.rotation = o.rotation;
  s.spin = o.spin;
  Frame f = sceneFrame;
  f.seconds = o.seconds;
  return {s, f, noProgress()};
}

TEST(RendererGeometry, BodyAxesAreARotation) {
  for (const Orientation& o : orientations) {
    const Renderer r = orientedRenderer(o);
    const auto& e = r.bodyAxes;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(dot(e[i], e[j]), i == j ? 1 : 0, tolerance)
            << "tilt " << o.tilt << " latitude " << o.latitude << " axes " << i << j;
      }
    }
    // The dot products above also accept a mirrored set of axes; the triple product tells it
    // apart, being -1 there.
    EXPECT_NEAR(dot(cross(e[0], e[1]), e[2]), 1, tolerance) << "right-handed";
    const V p{0.3, -0.5, 0.81};
    expectNear(r.toWorld(r.toLocal(p)), p, "toWorld undoes toLocal");
  }
}

// The body point facing the viewer lies at longitude -s and latitude f.
TEST(RendererGeometry, ViewerFacesTheSpinLongitudeAndViewingLatitude) {
  for (const Orientation& o : orientations) {
    if (std::fabs(o.latitude) == 90) continue;  // longitude is undefined at a pole
    const Renderer r = orientedRenderer(o);
    // The view direction in body axes: y is the sine of the latitude, and atan2(x, z) is the
    // longitude counted from the body's z axis towards x.
    const V facing = r.toLocal({0, 0, 1});
    const double turns = o.longitude + o.rotation + o.spin * o.seconds;
    // std::remainder is exact and gives -180 to 180, so the reduction to one turn costs no
    // precision before the conversion to radians.
    const double s = std::remainder(turns, 360) * std::numbers::pi / 180;
    EXPECT_NEAR(std::asin(facing.y), o.latitude * std::numbers::pi / 180, 1e-9);
    // The sum is compared modulo a full turn, since both angles jump at 180 degrees: -pi and -pi
    // must count as 0, not as -2 pi.
    EXPECT_NEAR(std::remainder(std::atan2(facing.x, facing.z) + s, 2 * std::numbers::pi), 0,
                1e-9)
        << "longitude " << o.longitude << " rotation " << o.rotation;
  }
}

TEST(RendererGeometry, SpinAnglesAreReducedToOneTurn) {
  // The four spins all amount to half a turn: 180, -180, 360 + 180 = 540 and 90 * 6 = 540.
  // Rounding may still leave tiny components of opposite sign, hence the tolerance.
  const Renderer half = orientedRenderer({-20, 28, 180, 0, 0, 0});
  const Renderer minusHalf = orientedRenderer({-20, 28, -180, 0, 0, 0});
  const Renderer threeHalves = orientedRenderer({-20, 28, 360, 180, 0, 0});
  const Renderer byTime = orientedRenderer({-20, 28, 0, 0, 90, 6});
  for (int i = 0; i < 3; ++i) {
    expectNear(threeHalves.bodyAxes[i], half.bodyAxes[i], "540 and 180");
    expectNear(minusHalf.bodyAxes[i], half.bodyAxes[i], "-180 and 180");
    expectNear(byTime.bodyAxes[i], half.bodyAxes[i], "90 degrees/s for 6 s and 180");
  }
}

TEST(RendererGeometry, RingFollowingTheEquatorIsNormalToTheSpinAxis) {
  const double independent[][2] = {{28, -20}, {-90, 180}, {0, 0}, {61, 137}};
  for (const Orientation& o : orientations) {
    for (const auto& pitchRoll : independent) {
      Settings s = smallScene();
      s.tilt = o.tilt;
      s.latitude = o.latitude;
      s.ringFollow = 1;
      s.ringPitch = pitchRoll[0];
      s.ringRoll = pitchRoll[1];
      const Renderer r(s, sceneFrame, noProgress());
      // Exact equality: a following ring takes the spin axis itself, and the pitch and roll set
      // above must leave no trace.
      EXPECT_EQ(r.ringNormal, r.bodyAxes[1]) << "tilt " << o.tilt << " latitude " << o.latitude;
    }
  }
}

struct RingCase {
  double pitch, roll;
  V normal;
};

TEST(RendererGeometry, IndependentRingPlane) {
  // Pitch 90 turns the normal to the viewer, and roll then spins it about itself. At pitch 0, roll
  // 90 carries up to the left, which pins roll as counterclockwise on screen.
  const RingCase cases[] = {
      {0, 0, {0, 1, 0}},    // edge-on, horizontal
      {90, -20, {0, 0, 1}},  // face-on whatever the roll
      {0, 90, {-1, 0, 0}},  // edge-on, turned upright
  };
  for (const RingCase& c : cases) {
    Settings s = smallScene();
    s.ringFollow = 0;
    s.ringPitch = c.pitch;
    s.ringRoll = c.roll;
    const Renderer r(s, sceneFrame, noProgress());
    expectNear(r.ringNormal, c.normal, "ring normal");
  }
}

struct SunCase {
  double phase, lightAngle;
  V direction;
};

TEST(RendererGeometry, SunDirectionAndFrame) {
  // The phase is the angle between the sun and the viewer. At 0 and 180 the light angle has no
  // effect, so 135 and -45 there must not show.
  const SunCase cases[] = {
      {0, 135, {0, 0, 1}},     // full: behind the viewer
      {90, 0, {1, 0, 0}},      // half, lit from the right
      {90, 90, {0, 1, 0}},     // half, lit from above
      {180, -45, {0, 0, -1}},  // new
  };
  for (const SunCase& c : cases) {
    Settings s = smallScene();
    s.phase = c.phase;
    s.lightAngle = c.lightAngle;
    const Renderer r(s, sceneFrame, noProgress());
    expectNear(r.sunDirection, c.direction, "sun direction");
    expectNear(r.sunFrameZ, cross(r.sunFrameX, r.sunDirection), "third axis");
    // At full and new phase the sun lies on the view axis, where a cross product with that axis
    // vanishes; these checks catch a sun frame that collapses there.
    EXPECT_NEAR(dot(r.sunFrameX, r.sunDirection), 0, tolerance);
    EXPECT_NEAR(dot(r.sunFrameX, r.sunFrameX), 1, tolerance);
  }
}

TEST(RendererGeometry, CloudRotationTurnsAboutTheSpinAxis) {
  Settings s = smallScene();
  s.cloudRotation = 90;
  s.cloudSpeed = 30;
  Frame f = sceneFrame;
  f.seconds = 12;  // 90 + 360 degrees
  const Renderer r(s, f, noProgress());
  // A quarter turn the other way would give z = -1, so this pins the direction as well as the
  // amount.
  expectNear(r.toWeather({1, 0, 0}), {0, 0, 1}, "east turns to the front");
  expectNear(r.toWeather({0, 1, 0}), {0, 1, 0}, "the pole stays");
  const V p{0.6, 0.0, -0.8};
  expectNear(r.fromWeather(r.toWeather(p)), p, "fromWeather undoes toWeather");
}

TEST(RendererGeometry, FootprintIsOneOutputPixelInPlanetRadii) {
  Settings s = smallScene();
  Frame f = sceneFrame;
  f.pixelAspect = 2;
  f.renderScaleX = 0.5;
  f.renderScaleY = 0.5;
  const Renderer r(s, f, noProgress());
  // Radius 10/48 of the height 48 gives 10, which neither the aspect nor the render scale changes.
  // A pixel is 2 / 0.5 = 4 units wide, hence a footprint of 4 / 10 = 0.4.
  EXPECT_DOUBLE_EQ(r.radiusPixels, 10);
  EXPECT_DOUBLE_EQ(r.footprint, 0.4);  // a pixel is 4 canonical units wide
  EXPECT_DOUBLE_EQ(r.surfaceFootprint({0, 0, 1}), 0.4);
  // The footprint stretches by 1 / |z|: 0.4 / 0.8 = 0.5, also on the far side. At the limb z is 0,
  // and the stretch stops at 12.5, as if |z| were 0.08.
  EXPECT_DOUBLE_EQ(r.surfaceFootprint({0.6, 0, -0.8}), 0.5);
  EXPECT_DOUBLE_EQ(r.surfaceFootprint({1, 0, 0}), 0.4 * 12.5);
}

struct QualityCase {
  double kind, quality;
  bool balancedGas;
  double effectiveQuality;
};

TEST(RendererConstruction, BalancedQualityIsFineWithAGasGiantFlag) {
  // Quality 3 is stored as 1 for the three kinds tried, and the flag is raised for kind 1 alone.
  // Qualities 2 and 0 stay as they are.
  const QualityCase cases[] = {
      {1, 3, true, 1}, {0, 3, false, 1}, {3, 3, false, 1}, {1, 2, false, 2}, {1, 0, false, 0},
  };
  for (const QualityCase& c : cases) {
    Settings s = smallScene();
    s.kind = c.kind;
    s.quality = c.quality;
    const Renderer r(s, sceneFrame, noProgress());
    EXPECT_EQ(r.balancedGas, c.balancedGas) << "kind " << c.kind << " quality " << c.quality;
    EXPECT_EQ(r.settings.quality, c.effectiveQuality);
  }
}

TEST(RendererConstruction, EmissionColourTakesTheMaterialGrade) {
  Settings s = smallScene();
  const Renderer unchanged(s, sceneFrame, noProgress());
  for (int c = 0; c < 3; ++c) EXPECT_EQ(unchanged.settings.emissionColor[c], s.emissionColor[c]);

  s.materialSaturation = 0;
  const Renderer grey(s, sceneFrame, noProgress());
  EXPECT_EQ(grey.settings.emissionColor[0], grey.settings.emissionColor[1]);
  EXPECT_EQ(grey.settings.emissionColor[1], grey.settings.emissionColor[2]);
  // Black would also have equal channels, so the grey must be shown to keep some light.
  EXPECT_GT(grey.settings.emissionColor[0], 0);
}

TEST(RendererConstruction, ShellReachesTheHigherOfAirAndCloud) {
  Settings s = smallScene();
  s.atmoHeight = 0.01;
  s.cloudHeight = 0.1;
  EXPECT_DOUBLE_EQ(Renderer(s, sceneFrame, noProgress()).shellRadius, 1.22);
  // The cloud height stays at 0.1, so the shell must switch from the cloud's reach of 0.22 radii
  // to the air's reach of 1.2.
  s.atmoHeight = 0.15;
  EXPECT_DOUBLE_EQ(Renderer(s, sceneFrame, noProgress()).shellRadius, 2.2);
}

}  // namespace
}  // namespace planets
