/*
 * Checks the per-point surface queries of a renderer: the fields blended from crater map and
 * procedural terrain, the normal, and the share of the sun that terrain and horizon leave visible.
 * Two renderers stand side by side, one without a map and one with a sparse map, and several tests
 * compare them. The tests edit a renderer's settings after construction, which changes how the
 * built map is used without rebuilding it. Those edits stay within one test, because each test
 * gets a fresh fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <numbers>

#include "render/surface/SurfaceMap.h"
#include "tests/support/TestWorlds.h"

namespace planets {
namespace {

using test_support::bareWorld;
using test_support::frameOfSize;
using test_support::makeRenderer;

constexpr double pi = std::numbers::pi;

// Latitude 0, longitude 0 is +z, longitude grows towards +x, and y is the polar axis.
V direction(double latitude, double longitude) {
  return {std::sin(longitude) * std::cos(latitude), std::sin(latitude),
          std::cos(longitude) * std::cos(latitude)};
}

// A sun at the given elevation above the geometric horizon of p, towards
// the tangent t.
V sunAbove(V p, V t, double elevation) { return std::cos(elevation) * t + std::sin(elevation) * p; }

// Covers both hemispheres, a point about 7 degrees from the south pole (latitude -1.45) and one on
// the date line (longitude -pi).
const V points[] = {direction(0.3, 1.1), direction(-0.7, -2.4), direction(1.2, 3.0),
                    direction(-1.45, 0.2), direction(0.0, -pi)};

class SurfaceFieldsTest : public ::testing::Test {
 protected:
  // Any crater density above 0 gives this rocky world a map, and 0.03 lies halfway up the 0 to
  // 0.06 fade that the blending test relies on.
  static Settings sparselyCratered() {
    Settings s = bareWorld();
    s.craters = 0.03;
    s.seed = 5;
    return s;
  }

  std::unique_ptr<Renderer> bare = makeRenderer(bareWorld(), frameOfSize(64, 64));
  std::unique_ptr<Renderer> mapped = makeRenderer(sparselyCratered(), frameOfSize(64, 64));
};

TEST_F(SurfaceFieldsTest, WithoutAMapTheProceduralTerrainIsUsed) {
  ASSERT_EQ(bare->surfaceMap, nullptr);
  for (const V p : points) {
    const V fields = bare->surfaceFields(p, 0.01);
    EXPECT_EQ(fields.x, bare->baseElevation(p, 0.01));
    EXPECT_EQ(fields.y, 0);
    EXPECT_EQ(fields.z, 0);
    // A footprint of 0 must give the same height as the renderer's own footprint.
    EXPECT_EQ(bare->elevation(p, 0), bare->baseElevation(p, bare->footprint));
  }
}

TEST_F(SurfaceFieldsTest, HorizonOnlySunFractionWithoutAMap) {
  const V p{0, 0, 1};
  const V t{1, 0, 0};
  // sunDiameter is in degrees: pi / 180 converts it and a further half gives the radius in
  // radians.
  const double sunRadius = bare->settings.sunDiameter * pi / 360;
  struct Case {
    double elevation;
    double expected;
  };
  // The fraction follows a smoothstep from -sunRadius to sunRadius. At -0.5 sunRadius, t = 0.25,
  // so 0.25 * 0.25 * (3 - 2 * 0.25) = 0.15625.
  const Case cases[] = {
      {-sunRadius, 0}, {-0.5 * sunRadius, 0.15625}, {0, 0.5}, {sunRadius, 1}, {0.2, 1}, {-0.2, 0}};
  for (const Case& c : cases) {
    EXPECT_NEAR(bare->terrainVisibility(p, sunAbove(p, t, c.elevation), 0.01), c.expected, 1e-9)
        << c.elevation;
  }
}

TEST_F(SurfaceFieldsTest, FlatWaterOrNoReliefKeepsTheSphereNormal) {
  for (Renderer* renderer : {bare.get(), mapped.get()}) {
    for (const V p : points) {
      renderer->settings.relief = 0.8;
      // The third argument at 1 must cancel the relief entirely, so the comparison is exact;
      // below, relief 0 must do the same at 0.2.
      EXPECT_EQ(renderer->surfaceNormal(p, 0.01, 1), p);
      renderer->settings.relief = 0;
      EXPECT_EQ(renderer->surfaceNormal(p, 0.01, 0.2), p);
    }
  }
}

TEST_F(SurfaceFieldsTest, ReliefNormalIsUnitAndLeansDownhill) {
  for (Renderer* renderer : {bare.get(), mapped.get()}) {
    renderer->settings.relief = 1;
    // Includes a point near the pole, where the tangent frame starts from x.
    for (const V p : points) {
      const V n = renderer->surfaceNormal(p, 0.004, 0);
      EXPECT_NEAR(length(n), 1, 1e-12);
      // Removing the part along p leaves the tangential tilt of the normal, which points downhill.
      const V lean = n - dot(n, p) * p;
      // Guards the normalize below, which has no direction to return for a zero tilt.
      ASSERT_GT(length(lean), 1e-9);
      const V downhill = normalize(lean);
      const double step = 0.003;
      EXPECT_LT(renderer->elevation(normalize(p + step * downhill), 0.004),
                renderer->elevation(normalize(p - step * downhill), 0.004))
          << p.x << " " << p.y << " " << p.z;
    }
  }
}

TEST_F(SurfaceFieldsTest, LookupsReadTexelCentresOfTheLevelTheFootprintSelects) {
  mapped->settings.craters = 1;  // no fade towards the procedural terrain
  const Renderer::SurfaceMap& map = *mapped->surfaceMap;
  for (const int level : {0, 3, 8}) {
    // Level 3, for example, is 256 wide with half = 128, so row 64, column 255 lies at latitude 0
    // and longitude 178.6 degrees. Rows run from the south pole at 0 to the north pole at half;
    // the rows picked here leave out both.
    const int w = 2048 >> level;
    const int half = w / 2;
    // 2^level level-0 texels: exactly this level, without a blend.
    const double footprint = 2 * pi * (1 << level) / 2048;
    for (const auto& [r, c] :
         {std::pair{1, 0}, {half / 2, w - 1}, {half - 1, w / 3}, {half / 3, 1}}) {
      const V p = direction((static_cast<double>(r) / half - 0.5) * pi,
                            (static_cast<double>(c) / w - 0.5) * 2 * pi);
      const V expected = map.levels[level][static_cast<std::size_t>(r) * w + c];
      const V fields = mapped->surfaceFields(p, footprint);
      EXPECT_NEAR(fields.x, expected.x, 1e-9)
          << "level " << level << " row " << r << " column " << c;
      EXPECT_NEAR(fields.y, expected.y, 1e-9)
          << "level " << level << " row " << r << " column " << c;
      EXPECT_NEAR(fields.z, expected.z, 1e-9)
          << "level " << level << " row " << r << " column " << c;
    }
  }
}

TEST_F(SurfaceFieldsTest, SparseCratersBlendTheMapIntoTheProceduralTerrain) {
  for (const V p : points) {
    mapped->settings.craters = 1;
    const V full = mapped->surfaceFields(p, 0.002);
    // The procedural terrain has y = z = 0, so at weight 0.5 those two fields are simply halved,
    // while x mixes two heights.
    mapped->settings.craters = 0.03;  // smoothstep(0, 0.06, 0.03) = 0.5
    const V blend = mapped->surfaceFields(p, 0.002);
    EXPECT_NEAR(blend.x, 0.5 * mapped->baseElevation(p, 0.002) + 0.5 * full.x, 1e-12);
    EXPECT_NEAR(blend.y, 0.5 * full.y, 1e-12);
    EXPECT_NEAR(blend.z, 0.5 * full.z, 1e-12);
    // Ice worlds take the map in full whatever the crater density.
    mapped->settings.kind = 2;
    // craters is still 0.03 here, so equality with full shows that kind 2 bypasses the fade.
    EXPECT_EQ(mapped->surfaceFields(p, 0.002), full);
    mapped->settings.kind = 0;
  }
}

TEST_F(SurfaceFieldsTest, TerrainShadowMarchOnlyNearTheHorizon) {
  mapped->settings.relief = 1;
  mapped->settings.kind = 2;  // the terrain shadow in full
  const double sunRadius = mapped->settings.sunDiameter * pi / 360;
  bool shadowed = false;
  for (const V p : points) {
    // The cross product points east but shrinks to zero at a pole; the small x offset keeps it
    // usable there, and the next line projects it back onto the tangent plane.
    const V t = normalize(cross(V{0, 1, 0}, p) + V{0.01, 0, 0});
    const V tangent = normalize(t - dot(t, p) * p);
    // c is the sine of the elevation: sin(0.53) = 0.506 and sin(-0.16) = -0.159, each just past
    // its limit.
    EXPECT_EQ(mapped->terrainVisibility(p, sunAbove(p, tangent, 0.53), 0.002), 1);   // c > 0.5
    EXPECT_EQ(mapped->terrainVisibility(p, sunAbove(p, tangent, -0.16), 0.002), 0);  // c < -0.15
    for (const double elevation : {-0.1, -0.01, 0.0, 0.01, 0.05, 0.3}) {
      const V sun = sunAbove(p, tangent, elevation);
      const double v = mapped->terrainVisibility(p, sun, 0.002);
      EXPECT_GE(v, 0);
      EXPECT_LE(v, 1);
      // A rocky world without craters drops the terrain shadow entirely.
      mapped->settings.kind = 0;
      mapped->settings.craters = 0;
      const double horizonOnly = mapped->terrainVisibility(p, sun, 0.002);
      EXPECT_NEAR(horizonOnly, bare->terrainVisibility(p, sun, 0.002), 1e-12);
      // Restores the ice world before the next elevation, which needs the terrain shadow again.
      mapped->settings.kind = 2;
      mapped->settings.craters = 0.03;
      // Above sunRadius the whole disc clears the horizon, so a drop of more than 0.01 can come
      // only from terrain. One such case over all points is enough.
      if (elevation > sunRadius && v < horizonOnly - 0.01) shadowed = true;
    }
  }
  EXPECT_TRUE(shadowed) << "the terrain never hid a sun above the geometric horizon";
}

}  // namespace
}  // namespace planets
