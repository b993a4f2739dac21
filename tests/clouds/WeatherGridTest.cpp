/*
 * Checks the weather grid and the density volume built from it: their sizes, their absence without
 * clouds, the look-up between cells, sharing through the cache and equality with fresh builds.
 * Grid tests compare stored cells with the fields computed directly, while the look-up tests use
 * an injected grid whose values reveal which cells were read. Cache tests compare pointers, so
 * they tell a shared grid from an equal copy.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <thread>
#include <type_traits>
#include <vector>

#include "foundation/BoundedParallel.h"
#include "render/Pyramid.h"
#include "render/volume/CloudVolume.h"
#include "render/volume/Weather.h"
#include "tests/clouds/CloudWorld.h"

namespace planets {
namespace {

using cloud_test::cloudWorld;
using cloud_test::makeCloudRenderer;
using cloud_test::sameBits;
using cloud_test::smallFrame;
using test_support::bareWorld;

constexpr double pi = std::numbers::pi;

TEST(CloudGridSizes, FollowThePlanetsSizeOnScreenWithinTheirBounds) {
  struct Case {
    double radiusPixels;
    double quality;
    int weatherColumns;
    int volumeColumns;
  };
  // At quality 1 the weather grid has eight columns per pixel of radius, rounded up, and at
  // quality 0 four: 16.125 and 32.25 pixels both give 129. The result stays within 128 and 4096.
  // Volume columns go in powers of two, and the close pairs sit on either side of a step: 170.6
  // pixels give 1024, 170.7 give 2048. The huge radii would overflow an int if converted before
  // the upper bound is applied.
  const Case cases[] = {
      {16, 1, 128, 128},      {16.125, 1, 129, 128},  {32, 0, 128, 64},       {32.25, 0, 129, 128},
      {10.6, 1, 128, 64},     {10.7, 1, 128, 128},    {511.8, 1, 4095, 2048}, {512, 2, 4096, 2048},
      {170.6, 1, 1365, 1024}, {170.7, 1, 1366, 2048}, {1e9, 1, 4096, 2048},   {1e9, 0, 4096, 2048},
      {1e300, 2, 4096, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.radiusPixels << " pixels, quality " << c.quality);
    EXPECT_EQ(weatherGridColumns(c.radiusPixels, c.quality), c.weatherColumns);
    EXPECT_EQ(densityVolumeColumns(c.radiusPixels, c.quality), c.volumeColumns);
  }
  EXPECT_EQ(densityVolumeLayers(0), 14);
  EXPECT_EQ(densityVolumeLayers(1), 28);
  EXPECT_EQ(densityVolumeLayers(2), 40);
}

TEST(CloudGridSizes, RendererStoresTheGridSizes) {
  const auto fine = makeCloudRenderer(cloudWorld());
  EXPECT_EQ(fine->cellColumns, 128);
  EXPECT_EQ(fine->cellRows, 65);
  ASSERT_TRUE(fine->cloudCellGrid);
  EXPECT_EQ(fine->cloudCellGrid->size(), 128u * 65u);
  EXPECT_EQ(fine->volumeColumns, 128);
  EXPECT_EQ(fine->volumeRows, 65);
  EXPECT_EQ(fine->volumeLayers, 28);
  ASSERT_TRUE(fine->densityVolume);
  EXPECT_EQ(fine->densityVolume->size(), 128u * 65u * 28u);
  // The pyramid's finest level is the volume itself, not a copy of it.
  EXPECT_EQ(fine->densityPyramid->levels.front(), fine->densityVolume);

  Settings draft = cloudWorld();
  // The weather grid is already at its minimum and stays at 128 columns, while the volume halves.
  // Rows are half the columns plus one, which gives each pole a row of its own: 64 columns make 33
  // rows.
  draft.quality = 0;
  const auto coarse = makeCloudRenderer(draft);
  EXPECT_EQ(coarse->cellColumns, 128);
  EXPECT_EQ(coarse->volumeColumns, 64);
  EXPECT_EQ(coarse->volumeRows, 33);
  EXPECT_EQ(coarse->volumeLayers, 14);
}

TEST(CloudGrids, AbsentWithoutCloudsAndOnGasGiants) {
  Settings clear = cloudWorld();
  clear.clouds = 0;
  Settings giant = cloudWorld();
  // The cloud amount stays at 0.6 here, so the grids are not missing for want of cloud.
  giant.kind = 1;
  giant.gasCloudRelief = 0;
  for (const Settings& s : {clear, giant}) {
    const auto r = makeCloudRenderer(s);
    EXPECT_FALSE(r->cloudCellGrid);
    EXPECT_EQ(r->cellColumns, 0);
    EXPECT_EQ(r->cellRows, 0);
    EXPECT_FALSE(r->densityVolume);
    EXPECT_FALSE(r->densityPyramid);
    EXPECT_EQ(r->volumeColumns, 0);
    EXPECT_EQ(r->maxCloudDensity, 0);
    for (const V d : {V{0, 1, 0}, V{0.3, -0.2, 0.9}, V{-1, 0, 0}}) {
      // Look-ups must still answer without any grid, with zeros in every field.
      const Renderer::CloudCell cell = r->cloudLookup(d);
      EXPECT_EQ(cell.coverage, 0);
      EXPECT_EQ(cell.convection, 0);
      EXPECT_EQ(cell.cirrusAmount, 0);
      EXPECT_EQ(cell.topRelief, 0);
      EXPECT_EQ(cell.stormTop, 0);
      EXPECT_EQ(cell.stormTopSpread, 0);
      EXPECT_EQ(r->cloudDensity(d), 0);
      EXPECT_EQ(r->cirrusDensity(d), 0);
      EXPECT_EQ(r->cloudVolumeDensity(1.001 * d / length(d)), 0);
    }
  }
}

// A grid whose every cell tells its row and column apart.
class InjectedGrid : public testing::Test {
 protected:
  static constexpr int columns = 128;
  static constexpr int rows = 65;

  static Renderer::CloudCell cellFor(int r, int c) {
    Renderer::CloudCell cell;
    // Row and column can be read back from the coverage, as columns stay below 1000: row 20,
    // column 127 is 20127. The fields are linear in both, so a bilinear blend gives the formula's
    // own value at fractional positions, except across the seam where columns wrap.
    cell.coverage = 1000.0 * r + c;
    cell.convection = 0.001 * c + 0.5 * r;
    cell.cirrusAmount = -3.0 * c;
    cell.topRelief = r * 0.25;
    cell.stormTop = static_cast<float>(c) / 8;
    cell.stormTopSpread = static_cast<float>(r) / 4;
    return cell;
  }

  void SetUp() override {
    grid.resize(columns * rows);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) grid[r * columns + c] = cellFor(r, c);
    }
  }

  // Calls the look-up on the injected cells directly, so no renderer or cache takes part.
  Renderer::CloudCell lookup(V d) const { return lookupWeather(grid, columns, rows, d); }

  // Longitude 0 points along +z and a quarter turn east along +x; latitude rises towards +y.
  static V direction(double longitude, double latitude) {
    return {std::sin(longitude) * std::cos(latitude), std::sin(latitude),
            std::cos(longitude) * std::cos(latitude)};
  }

  static void expectCell(const Renderer::CloudCell& got, const Renderer::CloudCell& want) {
    // Coverage reaches 64127 here, so its tolerance is wider than that of the other double fields;
    // the storm top fields are floats and need more still.
    EXPECT_NEAR(got.coverage, want.coverage, 1e-7);
    EXPECT_NEAR(got.convection, want.convection, 1e-9);
    EXPECT_NEAR(got.cirrusAmount, want.cirrusAmount, 1e-9);
    EXPECT_NEAR(got.topRelief, want.topRelief, 1e-9);
    EXPECT_NEAR(got.stormTop, want.stormTop, 1e-5);
    EXPECT_NEAR(got.stormTopSpread, want.stormTopSpread, 1e-5);
  }

  std::vector<Renderer::CloudCell> grid;
};

TEST_F(InjectedGrid, TexelCentresReadTheirCell) {
  for (const int r : {1, 7, 32, 50, rows - 2}) {
    for (const int c : {1, 5, 64, 100, columns - 1}) {
      SCOPED_TRACE(testing::Message() << "row " << r << ", column " << c);
      // Column c is centred at c / columns of a turn from -180 degrees, with no half-texel offset,
      // so column 64 lies at longitude 0. Rows run from pole to pole, which puts row 32 on the
      // equator.
      const double longitude = (static_cast<double>(c) / columns - 0.5) * 2 * pi;
      const double latitude = (static_cast<double>(r) / (rows - 1) - 0.5) * pi;
      // Any length: the look-up normalises.
      expectCell(lookup(3.5 * direction(longitude, latitude)), cellFor(r, c));
    }
  }
}

TEST_F(InjectedGrid, NorthPoleReadsTheLastRowAlone) {
  // atan2(0, 0) is 0, the longitude of column 64.
  const Renderer::CloudCell got = lookup({0, 1, 0});
  // The expected coverage is 64064. Any weight given to row 63 would lower it by 1000 times that
  // weight.
  const Renderer::CloudCell want = cellFor(rows - 1, 64);
  EXPECT_DOUBLE_EQ(got.coverage, want.coverage);
  EXPECT_DOUBLE_EQ(got.convection, want.convection);
  EXPECT_FLOAT_EQ(got.stormTopSpread, want.stormTopSpread);
  expectCell(lookup({0, -1, 0}), cellFor(0, 64));
}

TEST_F(InjectedGrid, LongitudePlus180WrapsToColumnZero) {
  const double latitude = (20.0 / (rows - 1) - 0.5) * pi;
  // atan2(+0, -z) is exactly +pi, one whole width: column 0 again.
  expectCell(lookup({0.0, std::sin(latitude), -std::cos(latitude)}), cellFor(20, 0));
  // Half a texel west of +180 degrees blends the last column and the first.
  const Renderer::CloudCell west = lookup(direction(pi - pi / columns, latitude));
  // The mean of 20127 and 20000 is 20063.5. Reading the next array element instead of wrapping
  // would take row 21, column 0, and give 20563.5.
  EXPECT_NEAR(west.coverage, (cellFor(20, columns - 1).coverage + cellFor(20, 0).coverage) / 2,
              1e-6);
}

TEST_F(InjectedGrid, FloatFieldsBlendInSinglePrecision) {
  // A quarter of the way between columns 3 and 4 and rows 10 and 11.
  const double longitude = ((3.25) / columns - 0.5) * 2 * pi;
  const double latitude = ((10.75) / (rows - 1) - 0.5) * pi;
  // Column 4 gets weight 0.25 and row 11 weight 0.75, so the fields come out at 3.25 / 8 =
  // 0.40625, 10.75 / 4 = 2.6875 and 10753.25.
  const Renderer::CloudCell got = lookup(direction(longitude, latitude));
  EXPECT_NEAR(got.stormTop, (3.25f) / 8, 1e-5);
  EXPECT_NEAR(got.stormTopSpread, 10.75f / 4, 1e-5);
  EXPECT_NEAR(got.coverage, 10750 + 3.25, 1e-6);
}

TEST(WeatherCache, HitsWhenOnlySettingsOutsideTheKeyChange) {
  struct Change {
    const char* name;
    bool hits;
    void (*apply)(Settings&, Frame&);
  };
  // Each entry is applied alone to the same base world. Evolution counts only by its fraction of a
  // cycle: 3 shares the base grid, 0.25 does not.
  const Change changes[] = {
      {"nothing", true, [](Settings&, Frame&) {}},
      {"light", true,
       [](Settings& s, Frame&) {
         s.phase = 70;
         s.lightAngle = 120;
         s.intensity = 2;
       }},
      {"cloud drift", true,
       [](Settings& s, Frame& f) {
         s.cloudSpeed = 12;
         s.cloudRotation = 40;
         f.seconds = 3;
       }},
      {"colours", true,
       [](Settings& s, Frame&) {
         s.cloudColor[0] = 0.5;
         s.low[1] = 0.2;
       }},
      {"whole evolution cycles", true, [](Settings& s, Frame&) { s.cloudEvolution = 3; }},
      {"footprint", false, [](Settings&, Frame& f) { f.renderScaleX = f.renderScaleY = 0.5; }},
      {"frame size", false, [](Settings&, Frame& f) { f.height = 60; }},
      {"quality", false, [](Settings& s, Frame&) { s.quality = 2; }},
      {"evolution phase", false, [](Settings& s, Frame&) { s.cloudEvolution = 0.25; }},
      {"evolution in time", false,
       [](Settings& s, Frame& f) {
         // Time matters only through evolution: the drift entry also moves the clock and still
         // hits.
         s.cloudEvolutionSpeed = 0.1;
         f.seconds = 2;
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    const Settings base = cloudWorld(77);
    const auto first = makeCloudRenderer(base);
    Settings s = base;
    Frame f = smallFrame;
    change.apply(s, f);
    const auto second = makeCloudRenderer(s, f);
    // Both renderers are alive here, so equal pointers mean one shared object and not a reused
    // address.
    EXPECT_EQ(first->cloudCellGrid == second->cloudCellGrid, change.hits);
    EXPECT_EQ(first->densityPyramid == second->densityPyramid, change.hits);
    if (change.hits) {
      EXPECT_EQ(first->densityVolume, second->densityVolume);
      EXPECT_EQ(first->maxCloudDensity, second->maxCloudDensity);
    }
  }
}

// The grid is published as immutable, and what the cache shares is exactly
// what a fresh build gives, storm tops spread.
TEST(WeatherCache, SharedGridIsImmutableAndEqualsAFreshBuild) {
  // One grid may serve several renderers, and a write through one of them would change the weather
  // of the others. These fail at compile time if the element type loses its const.
  static_assert(std::is_const_v<decltype(Renderer::cloudCellGrid)::element_type>);
  static_assert(std::is_const_v<decltype(Renderer::densityVolume)::element_type>);
  Settings s = cloudWorld(78);
  s.cloudProfile = 1;
  s.cloudBillowing = 0.9;
  const auto first = makeCloudRenderer(s);
  const auto second = makeCloudRenderer(s);
  ASSERT_EQ(first->cloudCellGrid, second->cloudCellGrid);
  // The comparison covers the raw bytes of each cell, so padding added to CloudCell could break it
  // even where all fields agree.
  EXPECT_TRUE(sameBits(*first->cloudCellGrid, *first->buildWeatherGrid()));
  // At least one spread top must exist, or the comparison above would say nothing about spreading.
  bool spread = false;
  for (const Renderer::CloudCell& cell : *first->cloudCellGrid) spread |= cell.stormTopSpread > 0;
  EXPECT_TRUE(spread);
}

TEST(WeatherGrid, StormTopsSpreadOnlyWithBillowing) {
  Settings s = cloudWorld(79);
  s.cloudProfile = 1;
  s.cloudBillowing = 0;
  const auto r = makeCloudRenderer(s);
  float most = 0;
  for (const Renderer::CloudCell& cell : *r->cloudCellGrid) {
    most = std::max(most, cell.stormTop);
    ASSERT_EQ(cell.stormTopSpread, 0);
  }
  // Storm tops must be present, or the zero spread checked in the loop would hold trivially.
  EXPECT_GT(most, 0);

  // The reverse case: billowing alone raises no storm tops when the profile is 0.
  s.cloudProfile = 0;
  s.cloudBillowing = 0.9;
  const auto soft = makeCloudRenderer(s);
  for (const Renderer::CloudCell& cell : *soft->cloudCellGrid) ASSERT_EQ(cell.stormTop, 0);
}

TEST(WeatherGrid, CellsAreTheFieldsAtTheirTexelDirections) {
  const auto r = makeCloudRenderer(cloudWorld(80));
  const int w = r->cellColumns;
  const int h = r->cellRows;
  for (const int row : {0, 1, 20, h - 1}) {
    for (const int c : {0, 33, w - 1}) {
      SCOPED_TRACE(testing::Message() << "row " << row << ", column " << c);
      const double phi = (static_cast<double>(row) / (h - 1) - 0.5) * pi;
      const double lambda = (static_cast<double>(c) / w - 0.5) * 2 * pi;
      // In doubles the cosine of a quarter turn is about 6e-17, not 0. The poles therefore use the
      // exact axis, as a leftover x or z could upset the exact comparisons below.
      const V d = std::fabs(std::cos(phi)) < 1e-12
                      ? V{0, phi >= 0 ? 1.0 : -1.0, 0}
                      : V{std::sin(lambda) * std::cos(phi), std::sin(phi),
                          std::cos(lambda) * std::cos(phi)};
      const Renderer::CloudCell want = r->cloudFields(d);
      const Renderer::CloudCell& got = (*r->cloudCellGrid)[row * w + c];
      EXPECT_EQ(got.coverage, want.coverage);
      EXPECT_EQ(got.convection, want.convection);
      EXPECT_EQ(got.cirrusAmount, want.cirrusAmount);
      EXPECT_EQ(got.topRelief, want.topRelief);
    }
  }
}

TEST(CloudFields, CoverageFadesOutWithTheCloudSettingAndEvolutionIsPeriodic) {
  Settings s = cloudWorld(81);
  s.clouds = 0;
  // This renderer has no grid, but cloudFields computes the weather directly and can still be
  // asked.
  const auto none = makeCloudRenderer(s);
  s.clouds = 1;
  const auto overcast = makeCloudRenderer(s);
  // Two whole cycles must land on the same phase as none, to the last bit.
  s.cloudEvolution = 2;
  const auto later = makeCloudRenderer(s);
  for (const V d : {V{0, 0, 1}, V{0.6, 0.64, -0.48}, V{-0.8, -0.6, 0}}) {
    const Renderer::CloudCell zero = none->cloudFields(d);
    EXPECT_EQ(zero.coverage, 0);
    EXPECT_EQ(zero.cirrusAmount, 0);
    const Renderer::CloudCell full = overcast->cloudFields(d);
    EXPECT_GE(full.coverage, 0.65);
    EXPECT_LE(full.coverage, 0.95);
    const Renderer::CloudCell again = later->cloudFields(d);
    EXPECT_EQ(again.coverage, full.coverage);
    EXPECT_EQ(again.topRelief, full.topRelief);
  }
}

// Renders that miss the same key at once both build; every grid equals the
// serial build, bit for bit.
TEST(CloudGrids, ConcurrentBuildsEqualASerialBuild) {
  // No other test here uses this seed, so none of them has put its grids in the cache.
  const Settings s = cloudWorld(82);
  std::unique_ptr<Renderer> a;
  std::unique_ptr<Renderer> b;
  std::thread first([&] { a = makeCloudRenderer(s); });
  std::thread second([&] { b = makeCloudRenderer(s); });
  // The threads write a and b, which may be read only after both joins.
  first.join();
  second.join();
  // Held until the end of the test, so that the two builds below run serially; as an unnamed
  // temporary it would be released at once.
  const auto serial = foundation::holdWorkerSlots();
  double largest = 0;
  const auto volume = a->buildDensityVolume(largest);
  const auto grid = a->buildWeatherGrid();
  for (const Renderer* r : {a.get(), b.get()}) {
    EXPECT_TRUE(sameBits(*r->cloudCellGrid, *grid));
    EXPECT_TRUE(sameBits(*r->densityVolume, *volume));
    // The stored maximum lies a millionth above the largest voxel. Repeating the same product
    // makes exact equality a fair test.
    EXPECT_EQ(r->maxCloudDensity, 1.000001 * largest);
  }
}

}  // namespace
}  // namespace planets
