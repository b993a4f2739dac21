#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <vector>

#include "foundation/BoundedParallel.h"
#include "render/surface/SurfaceMap.h"
#include "tests/support/TestWorlds.h"

namespace planets {
namespace {

using test_support::bareWorld;
using test_support::frameOfSize;
using test_support::makeRenderer;

constexpr Frame smallFrame = frameOfSize(64, 64);

Settings crateredWorld(double seed) {
  Settings s = bareWorld();
  s.craters = 1;
  s.seed = seed;
  return s;
}

// Few craters survive their presence draw, so the map builds quickly.
Settings sparselyCrateredWorld(double seed) {
  Settings s = crateredWorld(seed);
  s.craters = 0.03;
  return s;
}

bool sameTexels(const Renderer::SurfaceMap& a, const Renderer::SurfaceMap& b) {
  if (a.width != b.width || a.levels.size() != b.levels.size()) return false;
  for (std::size_t l = 0; l < a.levels.size(); ++l) {
    if (a.levels[l].size() != b.levels[l].size()) return false;
    for (std::size_t i = 0; i < a.levels[l].size(); ++i) {
      const V& x = a.levels[l][i];
      const V& y = b.levels[l][i];
      if (x.x != y.x || x.y != y.y || x.z != y.z) return false;
    }
  }
  return true;
}

TEST(SurfaceMap, NoMapWithoutCratersExceptOnIceWorldsAndNeverOnGasGiants) {
  struct Case {
    double kind;
    double craters;
  };
  for (const Case c : {Case{0, 0}, Case{3, 0}, Case{1, 0}, Case{1, 0.5}}) {
    Settings s = bareWorld();
    s.kind = c.kind;
    s.craters = c.craters;
    EXPECT_EQ(makeRenderer(s, smallFrame)->surfaceMap, nullptr)
        << "kind " << c.kind << " craters " << c.craters;
  }
}

TEST(SurfaceMap, LevelSizesConstantPoleRowsAndEjecta) {
  const auto renderer = makeRenderer(crateredWorld(7), smallFrame);
  const Renderer::SurfaceMap& map = *renderer->surfaceMap;
  double largestEjecta = 0;
  for (const V texel : map.levels[0])
    largestEjecta = std::max(largestEjecta, Renderer::SurfaceMap::ejecta(texel));
  EXPECT_GT(largestEjecta, 0.1);
  ASSERT_EQ(map.width, 2048);
  ASSERT_EQ(map.levels.size(), 9u);
  for (std::size_t l = 0; l < map.levels.size(); ++l) {
    const int w = 2048 >> l;
    const int rows = w / 2 + 1;
    ASSERT_EQ(map.levels[l].size(), static_cast<std::size_t>(w) * rows) << "level " << l;
    for (const int r : {0, rows - 1}) {
      const V first = map.levels[l][static_cast<std::size_t>(r) * w];
      for (int c = 1; c < w; ++c) {
        ASSERT_EQ(map.levels[l][static_cast<std::size_t>(r) * w + c], first)
            << "level " << l << " row " << r;
      }
    }
  }
}

TEST(SurfaceMap, CacheHitSharesTheMapAndSettingsOutsideTheKeyDoNotMatter) {
  const auto first = makeRenderer(sparselyCrateredWorld(7), smallFrame);
  Settings other = sparselyCrateredWorld(7);
  other.relief = 0.9;
  other.sea = 0.1;
  other.low[0] = 0.5;
  const auto second = makeRenderer(other, smallFrame);
  ASSERT_NE(first->surfaceMap, nullptr);
  EXPECT_EQ(first->surfaceMap, second->surfaceMap);
}

TEST(SurfaceMap, CacheKeepsFourMapsAndDropsTheOldestInsertedEvenIfJustUsed) {
  // Five keys, each differing from the first in one of the settings that
  // shape the map; a rocky and a volcanic world build equal maps but keep
  // entries of their own.
  Settings first = sparselyCrateredWorld(31);
  first.detail = 0;  // fewer octaves: quicker builds
  std::vector<Settings> keys(5, first);
  keys[1].weathering = 0.8;
  keys[2].basins = 0.1;
  keys[3].kind = 3;
  keys[4].scale = 5;

  // The maps are held weakly, so a map lives on only in the cache.
  std::vector<std::weak_ptr<const Renderer::SurfaceMap>> maps;
  for (int k = 0; k < 4; ++k) {
    maps.push_back(makeRenderer(keys[k], smallFrame)->surfaceMap);
    for (int j = 0; j < k; ++j) EXPECT_NE(maps[j].lock(), maps[k].lock()) << j << " " << k;
  }
  // A hit on the oldest entry does not make it any younger.
  EXPECT_EQ(makeRenderer(keys[0], smallFrame)->surfaceMap, maps[0].lock());
  maps.push_back(makeRenderer(keys[4], smallFrame)->surfaceMap);
  EXPECT_TRUE(maps[0].expired());
  for (int k = 1; k < 5; ++k) {
    ASSERT_FALSE(maps[k].expired()) << k;
    EXPECT_EQ(makeRenderer(keys[k], smallFrame)->surfaceMap, maps[k].lock()) << k;
  }
}

// Each coarser texel is the (1, 2, 1) tent over the level above, its columns
// wrapping across longitude 180 degrees rather than reaching into the
// neighbouring row.
TEST(SurfaceMap, CoarserLevelsFilterAcrossTheDateLine) {
  const auto renderer = makeRenderer(sparselyCrateredWorld(7), smallFrame);
  const Renderer::SurfaceMap& map = *renderer->surfaceMap;
  const double weights[3] = {1, 2, 1};
  for (std::size_t l = 1; l < map.levels.size(); ++l) {
    const std::vector<V>& source = map.levels[l - 1];
    const int w = 2048 >> (l - 1);
    const int nw = w / 2;
    const int rows = nw / 2 + 1;
    for (const int r : {1, rows / 2, rows - 2}) {
      for (const int j : {0, nw - 1}) {
        V expected;
        for (int a = 0; a < 3; ++a) {
          for (int b = 0; b < 3; ++b) {
            int column = 2 * j - 1 + b;
            if (column < 0) column += w;
            if (column >= w) column -= w;
            expected += weights[a] * weights[b] / 16 *
                        source[static_cast<std::size_t>(2 * r - 1 + a) * w + column];
          }
        }
        const V texel = map.levels[l][static_cast<std::size_t>(r) * nw + j];
        EXPECT_NEAR(texel.x, expected.x, 1e-12) << "level " << l << " row " << r << " column " << j;
        EXPECT_NEAR(texel.y, expected.y, 1e-12) << "level " << l << " row " << r << " column " << j;
        EXPECT_NEAR(texel.z, expected.z, 1e-12) << "level " << l << " row " << r << " column " << j;
      }
    }
  }
}

TEST(SurfaceMap, FreshSerialBuildEqualsCachedParallelBuild) {
  const auto cached = makeRenderer(sparselyCrateredWorld(7), smallFrame);
  std::shared_ptr<const Renderer::SurfaceMap> serial;
  {
    const auto noWorkers = foundation::holdWorkerSlots();
    serial = cached->buildSurfaceMap();
  }
  ASSERT_NE(serial, cached->surfaceMap);
  EXPECT_TRUE(sameTexels(*serial, *cached->surfaceMap));
}

TEST(SurfaceMap, FractionOfTheSeedIsIgnoredButTheWholeSeedMatters) {
  const auto whole = makeRenderer(sparselyCrateredWorld(7), smallFrame);
  const auto fraction = makeRenderer(sparselyCrateredWorld(7.9), smallFrame);
  // The key holds the seed as it is, so 7.9 has an entry of its own.
  ASSERT_NE(whole->surfaceMap, fraction->surfaceMap);
  EXPECT_TRUE(sameTexels(*whole->surfaceMap, *fraction->surfaceMap));
  const auto next = makeRenderer(sparselyCrateredWorld(8), smallFrame);
  EXPECT_FALSE(sameTexels(*whole->surfaceMap, *next->surfaceMap));
}

TEST(SurfaceMap, IceWorldWithoutCratersHasFaultsButNoEjecta) {
  Settings s = bareWorld();
  s.kind = 2;
  s.seed = 3;
  const auto renderer = makeRenderer(s, smallFrame);
  ASSERT_NE(renderer->surfaceMap, nullptr);
  double largestMask = 0;
  for (const V texel : renderer->surfaceMap->levels[0]) {
    ASSERT_EQ(Renderer::SurfaceMap::ejecta(texel), 0);
    largestMask = std::max(largestMask, Renderer::SurfaceMap::mask(texel));
  }
  EXPECT_GT(largestMask, 0.5);
}

TEST(SurfaceMap, AbortWhileStampingCratersCachesNothing) {
  // Without workers the texel pass calls progress at its start, before each
  // of its 257 chunks of 4 rows and at its end; drawing the craters calls it
  // every 64 craters of each class, 1 + 4 + 35 + 282 times; the stamping, by
  // bands of 4 rows, then calls it as the texel pass does.
  constexpr int texelPassCalls = 259;
  constexpr int drawCalls = 322;
  constexpr int stampCalls = 259;
  const auto noWorkers = foundation::holdWorkerSlots();
  const auto renderer = makeRenderer(bareWorld(), smallFrame);
  renderer->settings = sparselyCrateredWorld(12);
  for (const int abortAt : {texelPassCalls + 2, texelPassCalls + drawCalls + 2}) {
    int calls = 0;
    renderer->progress = [&] {
      if (++calls == abortAt) throw std::runtime_error("abort");
    };
    EXPECT_THROW(renderer->prepareSurface(), std::runtime_error) << abortAt;
    EXPECT_EQ(renderer->surfaceMap, nullptr) << abortAt;
  }

  // Nothing was cached: the next pass builds in full, the one after hits.
  int calls = 0;
  renderer->progress = [&] { ++calls; };
  renderer->prepareSurface();
  EXPECT_EQ(calls, texelPassCalls + drawCalls + stampCalls);
  ASSERT_NE(renderer->surfaceMap, nullptr);
  calls = 0;
  renderer->surfaceMap.reset();
  renderer->prepareSurface();
  EXPECT_EQ(calls, 0);
  EXPECT_NE(renderer->surfaceMap, nullptr);
}

}  // namespace
}  // namespace planets
