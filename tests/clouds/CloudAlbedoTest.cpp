/*
 * Pins the colour that cloudAlbedo gives at points in the cloud shell. The first case turns the
 * tint off and expects one graded colour at each tested height and direction. The second swaps the
 * renderer's weather grid between calls, so one point is coloured under full convection and then
 * under none.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "render/surface/ColorAdjust.h"
#include "tests/clouds/CloudWorld.h"

namespace planets {
namespace {

using cloud_test::cloudWorld;
using cloud_test::makeCloudRenderer;

V atAltitude(const Renderer& r, double a, V d) {
  return (1 + a * r.settings.cloudHeight) * normalize(d);
}

TEST(CloudAlbedo, WithoutTintVariationIsTheGradedCloudColourEverywhere) {
  Settings s = cloudWorld(51);
  s.cloudTintVariation = 0;
  s.materialSaturation = 140;
  s.materialVibrance = 20;
  s.cloudColor[0] = 0.9;
  s.cloudColor[1] = 0.7;
  s.cloudColor[2] = 0.5;
  const auto r = makeCloudRenderer(s);
  const V graded = adjustColor({0.9, 0.7, 0.5}, 140, 20, true);
  for (const V d : {V{0, 1, 0}, V{0.3, 0.2, 0.9}, V{-1, -0.5, 0}}) {
    for (const double a : {0.2, 1.2, 1.45}) EXPECT_EQ(r->cloudAlbedo(atAltitude(*r, a, d)), graded);
  }
}

// Convective cloud loses more red than blue, cloud without convection more
// blue than red; high cloud keeps a fifth of that tint.
TEST(CloudAlbedo, WeatherTintFollowsConvectionAndFadesWithAltitude) {
  Settings s = cloudWorld(52);
  s.cloudTintVariation = 1;
  const auto r = makeCloudRenderer(s);
  // The renderer holds its grid as const and may share it with others, so the cells are changed in
  // a copy that is then installed.
  auto grid = std::make_shared<std::vector<Renderer::CloudCell>>(*r->cloudCellGrid);
  for (Renderer::CloudCell& cell : *grid) cell.convection = 1;
  const V colour = fromRgb(s.cloudColor);
  const V d{0.2, 0.3, 0.9};

  r->cloudCellGrid = grid;
  const V convective = r->cloudAlbedo(atAltitude(*r, 0.5, d));
  const V convectiveHigh = r->cloudAlbedo(atAltitude(*r, 1.4, d));
  // Without a grid the weather look-up gives zero convection, the other end of the tint.
  r->cloudCellGrid.reset();
  const V calm = r->cloudAlbedo(atAltitude(*r, 0.5, d));

  EXPECT_NEAR(convective.x, colour.x * (1 - 0.03), 1e-12);
  EXPECT_NEAR(convective.z, colour.z * (1 - 0.006), 1e-12);
  EXPECT_NEAR(calm.x, colour.x * (1 - 0.006), 1e-12);
  EXPECT_NEAR(calm.z, colour.z * (1 - 0.03), 1e-12);
  EXPECT_NEAR(convective.y, colour.y * (1 - 0.012), 1e-12);
  const V lowTint = convective - colour;
  const V highTint = convectiveHigh - colour;
  // Tints are compared as differences from the base colour: red loses 3% at altitude 0.5 and so
  // 0.6% at 1.4.
  EXPECT_NEAR(highTint.x, 0.2 * lowTint.x, 1e-12);
  EXPECT_NEAR(highTint.y, 0.2 * lowTint.y, 1e-12);
  EXPECT_NEAR(highTint.z, 0.2 * lowTint.z, 1e-12);
}

}  // namespace
}  // namespace planets
