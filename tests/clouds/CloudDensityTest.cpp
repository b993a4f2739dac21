#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "render/Pyramid.h"
#include "tests/clouds/CloudWorld.h"

namespace planets {
namespace {

using cloud_test::cloudWorld;
using cloud_test::makeCloudRenderer;
using cloud_test::sameBits;
using cloud_test::smallFrame;

constexpr double pi = std::numbers::pi;

// A renderer without a grid of its own, given a uniform weather grid.
std::unique_ptr<Renderer> withUniformWeather(const Settings& s, const Renderer::CloudCell& cell) {
  Settings clear = s;
  clear.clouds = 0;
  auto r = makeCloudRenderer(clear);
  r->cellColumns = 128;
  r->cellRows = 65;
  r->cloudCellGrid = std::make_shared<const std::vector<Renderer::CloudCell>>(128 * 65, cell);
  return r;
}

// A point at altitude a (in cloud heights) above a direction.
V atAltitude(const Renderer& r, double a, V d = {0.36, 0.48, 0.8}) {
  return (1 + a * r.settings.cloudHeight) * d;
}

TEST(CloudDensityField, LowDeckWhoseTopFallsBelowItsBaseIsAbsent) {
  Settings s = cloudWorld();
  s.cloudBillowing = 1;
  s.cloudCells = 0;
  s.cloudProfile = 0;
  Renderer::CloudCell cell;
  cell.coverage = 1;
  cell.convection = 0;
  struct Case {
    double topRelief;
    bool deck;
  };
  // A relief of -4 puts the deck top far below its base; 0.5 keeps a deck.
  for (const Case c : {Case{-4, false}, Case{-2, false}, Case{0.5, true}}) {
    SCOPED_TRACE(c.topRelief);
    cell.topRelief = c.topRelief;
    const auto r = withUniformWeather(s, cell);
    double most = 0;
    for (double a = 0.17; a < 1; a += 0.01)
      most = std::max(most, r->cloudDensityRaw(atAltitude(*r, a)));
    if (c.deck) {
      EXPECT_GT(most, 0.1);
    } else {
      EXPECT_EQ(most, 0);
    }
  }
}

TEST(CloudDensityField, ZeroOutsideTheShellWhateverTheWeather) {
  Settings s = cloudWorld();
  s.cloudProfile = 1;
  s.cloudBillowing = 1;
  Renderer::CloudCell cell;
  cell.coverage = 1;
  cell.convection = 1;
  cell.cirrusAmount = 1;
  cell.topRelief = 1;
  cell.stormTop = 1;
  cell.stormTopSpread = 1;
  const auto r = withUniformWeather(s, cell);
  for (const double a : {-1.0, 0.0, 0.1, 0.159, 1.5001, 1.6, 3.0}) {
    SCOPED_TRACE(a);
    EXPECT_EQ(r->cloudDensityRaw(atAltitude(*r, a)), 0);
  }
  EXPECT_GT(r->cloudDensityRaw(atAltitude(*r, 0.5)), 0);
  EXPECT_GT(r->cloudDensityRaw(atAltitude(*r, 1.3)), 0);
  for (double a = 0.161; a < 1.5; a += 0.013) {
    const double v = r->cloudDensityRaw(atAltitude(*r, a));
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 1);
  }
}

// The fill's per-thread shortcuts change nothing: each voxel holds the field
// at its point, converted to float.
TEST(DensityVolume, VoxelsHoldTheFieldAtTheirPoints) {
  Settings s = cloudWorld(41);
  s.cloudProfile = 1;
  const auto r = makeCloudRenderer(s);
  const int w = r->volumeColumns;
  const int n = r->volumeRows;
  const int k = r->volumeLayers;
  const std::vector<float>& v = *r->densityVolume;
  float largest = 0;
  for (const float x : v) largest = std::max(largest, x);
  EXPECT_EQ(r->maxCloudDensity, 1.000001 * largest);
  EXPECT_GT(largest, 0);
  std::size_t checked = 0;
  for (int j = 0; j < k; ++j) {
    const double radius = 1 + s.cloudHeight * (0.16 + 1.34 * j / (k - 1));
    for (int a = 0; a < n; a += (a % 5) + 1) {
      const double phi = (static_cast<double>(a) / (n - 1) - 0.5) * pi;
      for (int i = j % 3; i < w; i += 3) {
        const double lambda = (static_cast<double>(i) / w - 0.5) * 2 * pi;
        V d{std::sin(lambda) * std::cos(phi), std::sin(phi), std::cos(lambda) * std::cos(phi)};
        if (a == 0) d = {0, -1, 0};
        if (a == n - 1) d = {0, 1, 0};
        const float want = static_cast<float>(r->cloudDensityRaw(radius * d));
        ASSERT_EQ(v[(static_cast<std::size_t>(j) * n + a) * w + i], want)
            << "layer " << j << ", row " << a << ", column " << i;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 10000u);
}

TEST(DensityVolume, TrilinearLookupReadsVoxelsInsideTheLayersOnly) {
  const auto r = makeCloudRenderer(cloudWorld(42));
  const int w = r->volumeColumns;
  const int n = r->volumeRows;
  const int k = r->volumeLayers;
  const double h = r->settings.cloudHeight;
  const std::vector<float>& v = *r->densityVolume;
  const auto voxel = [&](int j, int a, int i) {
    return v[(static_cast<std::size_t>(j) * n + a) * w + i];
  };
  const auto layerRadius = [&](double j) { return 1 + h * (0.16 + 1.34 * j / (k - 1)); };
  const auto bodyPoint = [&](double radius, double lambda, double phi) {
    const V weather{radius * std::sin(lambda) * std::cos(phi), radius * std::sin(phi),
                    radius * std::cos(lambda) * std::cos(phi)};
    return r->fromWeather(weather);
  };
  // Voxel centres, within rounding of the blend weights.
  for (const int j : {1, 9, k - 2}) {
    for (const int a : {3, 30, n - 3}) {
      for (const int i : {0, 17, w - 1}) {
        const double lambda = (static_cast<double>(i) / w - 0.5) * 2 * pi;
        const double phi = (static_cast<double>(a) / (n - 1) - 0.5) * pi;
        EXPECT_NEAR(r->cloudVolumeDensity(bodyPoint(layerRadius(j), lambda, phi)), voxel(j, a, i),
                    1e-6);
      }
    }
  }
  // Below the first layer and above the last nothing is read.
  for (const double radius :
       {layerRadius(0) - 1e-12, layerRadius(k - 1) + 1e-12, 1.0, 1 + 2 * h, 0.5}) {
    EXPECT_EQ(r->cloudVolumeDensity(bodyPoint(radius, 0.3, 0.2)), 0);
  }
  // Half a column west of +180 degrees: the last column and the first.
  const double phi = (20.0 / (n - 1) - 0.5) * pi;
  const double got = r->cloudVolumeDensity(bodyPoint(layerRadius(5), pi - pi / w, phi));
  EXPECT_NEAR(got, (voxel(5, 20, w - 1) + voxel(5, 20, 0)) / 2.0, 1e-6);
}

// Two frames of one footprint whose planets differ in pixels stand volumes of
// one size on weather grids of different widths; neither may take the
// other's volume from the cache, in either order.
TEST(DensityCache, EqualFootprintsOnDifferentWeatherGridsKeepTheirOwnVolumes) {
  Frame near = cloud_test::smallFrame;
  near.height = 68;
  Frame far = near;
  far.height = 85;
  far.renderScaleX = far.renderScaleY = 0.8;
  for (const double seed : {43.0, 44.0}) {
    Settings s = cloudWorld(seed);
    const bool nearFirst = seed == 43;
    const auto first = makeCloudRenderer(s, nearFirst ? near : far);
    const auto second = makeCloudRenderer(s, nearFirst ? far : near);
    ASSERT_EQ(first->footprint, second->footprint);
    ASSERT_EQ(first->volumeColumns, second->volumeColumns);
    ASSERT_EQ(first->volumeLayers, second->volumeLayers);
    ASSERT_NE(first->cellColumns, second->cellColumns);
    EXPECT_NE(first->densityVolume, second->densityVolume);
    double largest = 0;
    EXPECT_TRUE(sameBits(*second->densityVolume, *second->buildDensityVolume(largest)));
  }
}

}  // namespace
}  // namespace planets
