/*
 * Checks the height map behind gas giant cloud relief, the cache that shares it between renderers,
 * the normals tilted by it, and the reflectance function gasCloudBRDF. Renderers are made from
 * variations of reliefGiant, and comparing their gasHeightMap pointers tells a shared map from a
 * newly built one. The cache outlives the single tests, so a test that relies on a hit makes its
 * own base renderer first and keeps it alive. The gasCloudBRDF tests need no renderer and call the
 * function over grids of inputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "foundation/BoundedParallel.h"
#include "render/volume/GasRelief.h"
#include "tests/support/TestWorlds.h"

namespace planets {
namespace {

using test_support::bareWorld;
using test_support::frameOfSize;
using test_support::makeRenderer;

constexpr double pi = std::numbers::pi;
constexpr Frame smallFrame = frameOfSize(64, 48);

// A gas giant whose key no other test in this program uses, so the first
// renderer here misses the cache and builds its map.
Settings reliefGiant() {
  Settings s = bareWorld(1);
  // Must not be 0: without relief the renderer builds no map.
  s.gasCloudRelief = 0.8;
  s.seed = 4711;
  s.turbulence = 0.9;
  s.storm = 0.7;
  s.stormLongitude = -40;
  s.stormLatitude = 22;
  s.stormSize = 0.25;
  return s;
}

// Stricter than comparing floats, as 0 and -0 count as different. The size check comes first so
// that memcmp stays inside both buffers.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

class GasHeightMapTest : public ::testing::Test {
 protected:
  // One renderer serves the whole suite. release() passes ownership to the static pointer, and
  // TearDownTestSuite deletes it.
  static void SetUpTestSuite() { cached = makeRenderer(reliefGiant(), smallFrame).release(); }
  static void TearDownTestSuite() {
    delete cached;
    cached = nullptr;
  }

  static Renderer* cached;
};

Renderer* GasHeightMapTest::cached = nullptr;

TEST_F(GasHeightMapTest, HasNineHalvingLevelsWithConstantPoleRows) {
  ASSERT_TRUE(cached->gasHeightMap);
  const auto& levels = cached->gasHeightMap->levels;
  ASSERT_EQ(levels.size(), 9u);
  for (std::size_t l = 0; l < levels.size(); ++l) {
    SCOPED_TRACE(l);
    // Level 0 has 2048 columns and 1025 rows, level 8 has 8 columns and 5 rows. The extra row is
    // there because both poles, row 0 and row w / 2, have a row of their own.
    const std::size_t w = 2048 >> l;
    ASSERT_EQ(levels[l].size(), w * (w / 2 + 1));
    for (const std::size_t row : {std::size_t{0}, w / 2}) {
      // All columns of a pole row are the same point on the sphere, so they must agree exactly.
      for (std::size_t c = 1; c < w; ++c) ASSERT_EQ(levels[l][row * w + c], levels[l][row * w]);
    }
  }
}

TEST_F(GasHeightMapTest, IsSharedByRendersThatDifferOnlyOutsideTheKey) {
  struct Change {
    const char* name;
    void (*apply)(Settings&, Frame&);
  };
  const Change changes[] = {
      {"nothing", [](Settings&, Frame&) {}},
      {"spin", [](Settings& s, Frame&) { s.spin = 37; }},
      {"rotation and time", [](Settings& s, Frame& f) { s.rotation = 120; f.seconds = 9.5; }},
      {"light", [](Settings& s, Frame&) { s.phase = 80; s.lightAngle = 150; }},
      {"colours and bands", [](Settings& s, Frame&) { s.low[0] = 0.9; s.bands = 30; s.detail = 0.1; }},
      {"relief and weather", [](Settings& s, Frame&) { s.gasCloudRelief = 0.2; s.cloudStructure = 0; }},
      {"footprint", [](Settings& s, Frame& f) { s.radius = 0.05; f.renderScaleX = f.renderScaleY = 0.25; }},
  };
  // Built now rather than taken from the fixture, so that other tests'
  // entries cannot have evicted it.
  const auto base = makeRenderer(reliefGiant(), smallFrame);
  ASSERT_TRUE(base->gasHeightMap);
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    Settings s = reliefGiant();
    Frame f = smallFrame;
    change.apply(s, f);
    const auto r = makeRenderer(s, f);
    // The same address means the cached map itself was handed out, not an equal copy.
    EXPECT_EQ(r->gasHeightMap.get(), base->gasHeightMap.get());
  }
}

// Each setting that shapes the vortex list or the noise seeds must lead to
// a map of its own.
TEST(GasHeightPass, BuildsANewMapForEveryKeySetting) {
  struct Change {
    const char* name;
    void (*apply)(Settings&);
  };
  const Change changes[] = {
      {"seed", [](Settings& s) { s.seed += 1; }},
      {"turbulence", [](Settings& s) { s.turbulence = 0.3; }},
      {"storm", [](Settings& s) { s.storm = 0.2; }},
      {"storm longitude", [](Settings& s) { s.stormLongitude = 100; }},
      {"storm latitude", [](Settings& s) { s.stormLatitude = -5; }},
      {"storm size", [](Settings& s) { s.stormSize = 0.1; }},
  };
  const auto base = makeRenderer(reliefGiant(), smallFrame);
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    Settings s = reliefGiant();
    change.apply(s);
    const auto changed = makeRenderer(s, smallFrame);
    ASSERT_TRUE(changed->gasHeightMap);
    // base keeps its map alive, so a new map cannot reuse the address and the comparison is sound.
    EXPECT_NE(changed->gasHeightMap.get(), base->gasHeightMap.get());
    // Different contents show that the setting reaches the heights and not just the cache key.
    EXPECT_FALSE(sameBits(changed->gasHeightMap->levels[0], base->gasHeightMap->levels[0]));
  }
}

// The cached map was built on a full pool; a fresh build on the calling
// thread alone must give the same bits.
TEST_F(GasHeightMapTest, FreshSerialBuildEqualsTheCachedMap) {
  std::shared_ptr<const Renderer::GasHeightMap> fresh;
  {
    // Holds every slot for the length of this block, so the build gets no workers.
    const auto serial = foundation::holdWorkerSlots();
    fresh = cached->buildGasHeightMap();
  }
  // Guards the comparison below: a map handed back from the cache would match itself trivially.
  ASSERT_NE(fresh.get(), cached->gasHeightMap.get());
  const auto& levels = cached->gasHeightMap->levels;
  ASSERT_EQ(fresh->levels.size(), levels.size());
  for (std::size_t l = 0; l < levels.size(); ++l) EXPECT_TRUE(sameBits(fresh->levels[l], levels[l])) << l;
}

// The map is read bilinearly with columns wrapping: the height must be
// continuous across longitude +-180 degrees and across the poles, at every
// footprint.
TEST_F(GasHeightMapTest, ReadsContinuouslyAcrossTheSeamAndThePoles) {
  const double eps = 1e-7;
  struct Pair {
    V a, b;
  };
  // Longitude 0 at the equator is +z and the north pole is +y: dir(0, 0) is (0, 0, 1).
  const auto dir = [](double longitude, double latitude) {
    return V{std::sin(longitude) * std::cos(latitude), std::sin(latitude),
             std::cos(longitude) * std::cos(latitude)};
  };
  // The first two pairs straddle the 180 degree seam. The third steps over the north pole to the
  // opposite longitude, and the fourth takes two unrelated longitudes right beside the south pole.
  const Pair pairs[] = {
      {dir(pi - eps, 0.3), dir(-pi + eps, 0.3)},
      {dir(pi - eps, -1.2), dir(-pi + eps, -1.2)},
      {dir(0.4, pi / 2 - eps), dir(0.4 + pi, pi / 2 - eps)},
      {dir(-2.0, -pi / 2 + eps), dir(1.0, -pi / 2 + eps)},
  };
  for (const double footprint : {0.0, 0.001, 0.02, 0.4, 10.0}) {
    for (const Pair& pair : pairs) {
      const double a = cached->gasHeight(pair.a, footprint);
      const double b = cached->gasHeight(pair.b, footprint);
      ASSERT_TRUE(std::isfinite(a));
      EXPECT_NEAR(a, b, 1e-4) << footprint;
    }
  }
}

TEST_F(GasHeightMapTest, TiltsTheNormalOnlyWithRelief) {
  Settings flat = reliefGiant();
  flat.gasCloudRelief = 0;
  const auto r = makeRenderer(flat, smallFrame);
  EXPECT_FALSE(r->gasHeightMap);
  int tilted = 0;
  for (const V p : {V{0, 0, 1}, normalize(V{0.3, -0.5, 0.8}), V{0, 1, 0}, normalize(V{-0.1, 0.97, 0.2})}) {
    // Exact equality: without a map the direction must come back unchanged.
    EXPECT_TRUE(r->gasNormal(p, 0.002) == p);
    const V n = cached->gasNormal(p, 0.002);
    EXPECT_NEAR(length(n), 1, 1e-12);
    // Limits the tilt to about 8 degrees.
    EXPECT_GT(dot(n, p), 0.99);
    // A single point may lie where the map is level, the poles included, so only one tilted normal
    // is asked for.
    if (!(n == p)) ++tilted;
  }
  EXPECT_GT(tilted, 0);
}

// The cache keeps the four newest maps and a hit does not refresh an entry:
// a key survives three newer keys, even after being hit, and is built
// afresh once a fourth arrives.
TEST(GasHeightPass, KeepsTheFourNewestMapsByInsertionAge) {
  const auto withSeed = [](double seed) {
    Settings s = reliefGiant();
    s.seed = seed;
    return s;
  };
  // Held to the end, so that its map stays allocated after eviction and the rebuilt one must have
  // another address.
  const auto first = makeRenderer(withSeed(5101), smallFrame);
  ASSERT_TRUE(first->gasHeightMap);
  for (const double seed : {5102.0, 5103.0, 5104.0}) makeRenderer(withSeed(seed), smallFrame);
  EXPECT_EQ(makeRenderer(withSeed(5101), smallFrame)->gasHeightMap.get(), first->gasHeightMap.get());
  // The fifth key pushes out 5101, the oldest by insertion. Had the hit above refreshed it, 5102
  // would have gone instead and the next lookup would return the first map.
  makeRenderer(withSeed(5105), smallFrame);
  const auto rebuilt = makeRenderer(withSeed(5101), smallFrame);
  ASSERT_TRUE(rebuilt->gasHeightMap);
  EXPECT_NE(rebuilt->gasHeightMap.get(), first->gasHeightMap.get());
}

TEST(GasHeightPass, BuildsNoMapOffGasGiants) {
  for (const double kind : {0.0, 3.0}) {
    // Relief stays at 0.8, so only the kind can keep the map from being built.
    Settings s = reliefGiant();
    s.kind = kind;
    EXPECT_FALSE(makeRenderer(s, smallFrame)->gasHeightMap) << kind;
  }
}

TEST(GasCloudBRDF, IsFiniteAndNonNegativeOverLightViewAndDepth) {
  // The grids go past the physical range on purpose: albedo above 1, phase cosines of 1.5 and
  // -1.5, nearly grazing directions, and decks from almost nothing to 1e6 deep.
  const double albedos[] = {1e-6, 0.2, 0.7, 1, 1.7};
  const double cosines[] = {1e-12, 1e-4, 0.05, 0.3, 0.7, 1};
  const double phases[] = {-1, -0.999, -0.5, 0, 0.5, 0.999, 1, 1.5, -1.5};
  const double depths[] = {1e-9, 0.01, 0.1, 1, 8, 30, 1e6};
  for (const double albedo : albedos) {
    for (const double mu0 : cosines) {
      for (const double mu : cosines) {
        for (const double phase : phases) {
          for (const double tau : depths) {
            const double f = gasCloudBRDF(albedo, mu0, mu, phase, tau);
            ASSERT_TRUE(std::isfinite(f) && f >= 0)
                << albedo << " " << mu0 << " " << mu << " " << phase << " " << tau << ": " << f;
          }
        }
      }
    }
  }
}

TEST(GasCloudBRDF, VanishesBelowTheHorizonAndSaturatesWithAlbedoAndDepth) {
  struct Case {
    double albedo, mu0, mu, tau;
  };
  // Each row sets one input to zero or below, in the order albedo, mu0, mu, tau, and leaves the
  // others ordinary, so each cutoff is tested by itself.
  const Case zero[] = {{0, 0.5, 0.5, 8}, {-0.2, 0.5, 0.5, 8}, {0.6, 0, 0.5, 8}, {0.6, -0.3, 0.5, 8},
                       {0.6, 0.5, 0, 8}, {0.6, 0.5, -1, 8},   {0.6, 0.5, 0.5, 0}, {0.6, 0.5, 0.5, -1}};
  for (const Case& c : zero) EXPECT_EQ(gasCloudBRDF(c.albedo, c.mu0, c.mu, 0.3, c.tau), 0);

  // Albedo is capped at 1, so 1.6 must give exactly the value for 1.
  EXPECT_EQ(gasCloudBRDF(1.6, 0.4, 0.8, -0.2, 5), gasCloudBRDF(1, 0.4, 0.8, -0.2, 5));
  // A deeper deck reflects more, and a brighter one too.
  EXPECT_LT(gasCloudBRDF(0.8, 0.6, 0.7, 0.1, 0.5), gasCloudBRDF(0.8, 0.6, 0.7, 0.1, 8));
  EXPECT_LT(gasCloudBRDF(0.3, 0.6, 0.7, 0.1, 8), gasCloudBRDF(0.8, 0.6, 0.7, 0.1, 8));
  // Forward scattering: a sun behind the planet (cosPhase -1) lights the
  // deck more than one behind the viewer.
  EXPECT_GT(gasCloudBRDF(0.8, 0.3, 0.3, -1, 8), gasCloudBRDF(0.8, 0.3, 0.3, 1, 8));
}

TEST(GasCloudBRDF, ThreeChannelsAtOnceAreEachTheOneChannelValue) {
  // One ordinary, one negative and one above 1: the second channel must be 0 while the others are
  // not, so a cutoff or cap applied to all channels together would show.
  const V albedo{0.62, -0.2, 1.3};
  for (const double mu0 : {-0.1, 0.0, 0.2, 1.0}) {
    for (const double mu : {0.0, 0.45, 0.9}) {
      for (const double c : {-1.5, -0.4, 0.0, 1.0}) {
        for (const double tau : {-1.0, 0.0, 0.3, 8.0}) {
          const V f = gasCloudBRDF(albedo, mu0, mu, c, tau);
          EXPECT_EQ(f.x, gasCloudBRDF(albedo.x, mu0, mu, c, tau)) << mu0 << " " << mu << " " << c;
          EXPECT_EQ(f.y, gasCloudBRDF(albedo.y, mu0, mu, c, tau)) << mu0 << " " << mu << " " << c;
          EXPECT_EQ(f.z, gasCloudBRDF(albedo.z, mu0, mu, c, tau)) << mu0 << " " << mu << " " << c;
        }
      }
    }
  }
}

}  // namespace
}  // namespace planets
