#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "foundation/BoundedParallel.h"
#include "render/PreparedGrids.h"
#include "render/Renderer.h"
#include "render/surface/SolarGrid.h"
#include "render/volume/CloudLight.h"
#include "tests/support/SkyWorlds.h"

namespace planets {
namespace {

using sky_test::renderFrame;
using sky_test::renderWindow;
using sky_test::sameBits;
using sky_test::skyFrame;
using sky_test::skyWorld;
using test_support::makeRenderer;

constexpr double pi = std::numbers::pi;

// The sky world with clouds, at Draft quality with two orders unless a test
// asks for more: every light grid at its minimum.
Settings cloudWorld() {
  Settings s = skyWorld();
  s.clouds = 0.6;
  s.quality = 0;
  s.cloudBounces = 3;
  return s;
}

bool finite(V v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The golden-angle spiral of the light pass, in the sun frame.
std::vector<V> spiral(int count) {
  std::vector<V> directions;
  for (int m = 0; m < count; ++m) {
    const double z = 1 - (2.0 * m + 1) / count;
    const double sm = std::sqrt(1 - z * z);
    directions.push_back({std::cos(m * 2.399963229728653) * sm, std::sin(m * 2.399963229728653) * sm, z});
  }
  return directions;
}

TEST(CloudPhase, WeightsOfEveryDirectionSetSumToItsShareOfTheSphere) {
  for (const int count : {8, 16, 32, 64}) {
    const std::vector<V> directions = spiral(count);
    const std::vector<double> weights = normalizedCloudPhase(directions, {0, 1, 0});
    ASSERT_EQ(weights.size(), directions.size());
    double sum = 0;
    for (const double w : weights) sum += w;
    EXPECT_NEAR(sum, count / (4 * pi), 1e-12) << count;
    // The direction closest to the sun gathers the forward-scattered light.
    std::size_t sunward = 0;
    for (std::size_t m = 0; m < directions.size(); ++m) {
      if (directions[m].y > directions[sunward].y) sunward = m;
    }
    EXPECT_EQ(std::max_element(weights.begin(), weights.end()) - weights.begin(),
              static_cast<std::ptrdiff_t>(sunward))
        << count;
  }
  // The unnormalised phase function integrates to one over the sphere.
  const int n = 20000;
  double integral = 0;
  for (int i = 0; i < n; ++i) integral += cloudPhase(-1 + (i + 0.5) * 2.0 / n) * 2 * pi * 2.0 / n;
  EXPECT_NEAR(integral, 1, 1e-6);
}

TEST(CloudLightGrid, SizesLayersAndEntry) {
  struct Case {
    const char* what;
    double quality, cloudBounces, cloudLighting, intensity, emission;
    int columns, rows, layers;
  };
  const Case cases[] = {
      {"draft", 0, 3, 1, 1.7, 0, 20, 11, 4},
      {"fine", 1, 1.5, 1, 1.7, 0, 20, 11, 12},
      {"final", 2, 1.5, 1, 1.7, 0, 20, 11, 16},
      {"direct scattering only", 0, 3, 0, 1.7, 0, 0, 0, 0},
      {"one order only", 0, 1.4, 1, 1.7, 0, 0, 0, 0},
      {"neither light nor lava", 0, 3, 1, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // A planet of 10 pixels keeps the density volume small too.
    Settings s = cloudWorld();
    s.radius = 10.0 / 48;
    s.quality = c.quality;
    s.cloudBounces = c.cloudBounces;
    s.cloudLighting = c.cloudLighting;
    s.intensity = c.intensity;
    s.emission = c.emission;
    const auto r = makeRenderer(s, skyFrame);
    EXPECT_EQ(r->lightColumns, c.columns) << c.what;
    EXPECT_EQ(r->lightRows, c.rows) << c.what;
    EXPECT_EQ(r->lightLayers, c.layers) << c.what;
    EXPECT_EQ(r->cloudLight.size(), static_cast<std::size_t>(c.columns) * c.rows * c.layers)
        << c.what;
    if (c.columns == 0) {
      EXPECT_TRUE(r->cloudIndirect({0, 0, 1 + 0.8 * s.cloudHeight}) == V{}) << c.what;
    }
  }
  // The grid width follows the planet up to its clamp, for any planet.
  EXPECT_EQ(solar_grid::columnsFor(0.5 * 300, 20, 192), 150);
  EXPECT_EQ(solar_grid::columnsFor(0.3 * 300, 20, 192), 90);
  EXPECT_EQ(solar_grid::columnsFor(0.5 * 1e12, 20, 192), 192);
}

// Every layer of the grid sits at its own altitude: the light differs from
// layer to layer, rather than the layers collapsing onto the cloud base.
TEST(CloudLightGrid, LayersHoldTheirOwnAltitudes) {
  Settings s = cloudWorld();
  s.quality = 1;
  s.cloudBounces = 2;
  const auto r = makeRenderer(s, skyFrame);
  const int W = r->lightColumns;
  const int R = r->lightRows;
  const int K = r->lightLayers;
  ASSERT_EQ(K, 12);
  for (int j = 0; j + 1 < K; ++j) {
    int same = 0;
    for (int a = 0; a < R; ++a) {
      for (int i = 0; i < W; ++i) {
        const std::size_t low = (static_cast<std::size_t>(j) * R + a) * W + i;
        const std::size_t high = low + static_cast<std::size_t>(R) * W;
        if (r->cloudLight[low] == r->cloudLight[high]) ++same;
      }
    }
    EXPECT_LT(same, W * R / 2) << "layers " << j << " and " << j + 1;
  }
}

// A constant grid reads back as that constant everywhere: through the
// smooth read at any body-frame point (the poles, the shell's bounds and a
// little beyond them included) and through the trilinear read of the pass.
TEST(CloudLightGrid, AConstantGridReadsBackAsTheConstant) {
  const auto r = makeRenderer(cloudWorld(), skyFrame);
  ASSERT_FALSE(r->cloudLight.empty());
  const V constant{0.25, 0.5, 0.75};
  std::vector<V> table(r->cloudLight.size(), constant);
  r->cloudLight = table;
  const double H = r->settings.cloudHeight;
  const V L = r->sunDirection;
  const std::vector<V> directions{L, -L, r->sunFrameX, normalize(L + r->sunFrameZ),
                                  normalize(V{0.3, -0.5, 0.8}), normalize(V{-1, 0.2, -0.1})};
  for (const V d : directions) {
    for (const double altitude : {0.0, 0.16, 0.5, 1.0, 1.5, 2.0}) {
      const V world = (1 + altitude * H) * d;
      for (const V v : {r->cloudIndirect(r->toLocal(world)),
                        r->lookupLight(table, solar_grid::toSunFrame(world, r->sunFrameX, L,
                                                                     r->sunFrameZ))}) {
        EXPECT_NEAR(v.x, constant.x, 1e-14);
        EXPECT_NEAR(v.y, constant.y, 1e-14);
        EXPECT_NEAR(v.z, constant.z, 1e-14);
      }
    }
  }
  EXPECT_TRUE(r->lookupLight({}, {0, 1.01, 0}) == V{});
}

// Light scattered more than once only ever adds light: turning multiple
// scattering on, the ground bounce or more orders never darkens a pixel;
// multiple scattering brightens the lit cloud, and the light bounced from the
// sunlit ground visibly brightens the clouds.
TEST(CloudLightGrid, MoreScatteringNeverDarkensAPixel) {
  const auto frameWith = [](double lighting, double bounces, double groundBounce) {
    Settings s = cloudWorld();
    s.cloudLighting = lighting;
    s.cloudBounces = bounces;
    s.cloudGroundBounce = groundBounce;
    return renderFrame(s);
  };
  const std::vector<Pixel> directOnly = frameWith(0, 3, 1);
  const std::vector<Pixel> twoOrders = frameWith(1, 3, 0);
  const std::vector<Pixel> withGround = frameWith(1, 3, 1);
  const std::vector<Pixel> fiveOrders = frameWith(1, 6, 1);
  const auto noDarker = [](const std::vector<Pixel>& darker, const std::vector<Pixel>& brighter) {
    int brightened = 0;
    for (std::size_t k = 0; k < darker.size(); ++k) {
      const Pixel& a = darker[k];
      const Pixel& b = brighter[k];
      const float slack = 1e-6f;
      EXPECT_GE(b.r, a.r * (1 - slack)) << k;
      EXPECT_GE(b.g, a.g * (1 - slack)) << k;
      EXPECT_GE(b.b, a.b * (1 - slack)) << k;
      if (b.r > a.r * 1.001f) ++brightened;
    }
    return brightened;
  };
  EXPECT_GT(noDarker(directOnly, twoOrders), 10);
  EXPECT_GT(noDarker(twoOrders, withGround), 10);
  EXPECT_GT(noDarker(directOnly, withGround), 10);
  noDarker(withGround, fiveOrders);
}

// Without sunlight only the lava can light the clouds from below, and only
// through the ground bounce.
TEST(CloudLightGrid, LavaLightsTheCloudsOnlyThroughTheGroundBounce) {
  Settings s = cloudWorld();
  s.kind = 3;
  s.intensity = 0;
  s.emission = 4;
  const auto lit = makeRenderer(s, skyFrame);
  s.cloudGroundBounce = 0;
  const auto dark = makeRenderer(s, skyFrame);
  ASSERT_FALSE(lit->cloudLight.empty());
  ASSERT_FALSE(dark->cloudLight.empty());
  double glow = 0;
  for (const V v : lit->cloudLight) {
    ASSERT_TRUE(finite(v));
    glow += v.x;
  }
  EXPECT_GT(glow, 0);
  for (const V v : dark->cloudLight) EXPECT_TRUE(v == V{});
}

// Every read stays finite on a finite scene: at the sub-solar and
// anti-solar points, across the terminator, on the shells' bounds and the
// ground, and in the grids themselves.
TEST(CloudLightGrid, FiniteAtThePolesTheTerminatorAndTheShellBounds) {
  Settings s = cloudWorld();
  s.quality = 1;
  s.cloudBounces = 2;
  const auto r = makeRenderer(s, skyFrame);
  for (const std::vector<V>* grid : {&r->cloudLight, &r->skyGrid, &r->reflectionGrid}) {
    ASSERT_FALSE(grid->empty());
    for (const V v : *grid) ASSERT_TRUE(finite(v));
  }
  const double H = s.cloudHeight;
  const V L = r->sunDirection;
  for (double angle = 0; angle <= pi; angle += pi / 64) {
    const V d = std::cos(angle) * L + std::sin(angle) * r->sunFrameX;
    EXPECT_TRUE(finite(r->skyDiffuse(d))) << angle;
    EXPECT_TRUE(finite(r->oceanEnvironment(r->toLocal(d)))) << angle;
    EXPECT_TRUE(finite(r->groundRadiance(d))) << angle;
    EXPECT_TRUE(finite(r->reflectedSky(1.0000001 * d, d))) << angle;
    for (const double radius : {1.0, 1 + 0.16 * H, 1 + H, 1 + 1.5 * H, 1 + 3 * H}) {
      EXPECT_TRUE(finite(r->cloudIndirect(r->toLocal(radius * d)))) << angle << " " << radius;
    }
  }
}

// Two grids equal to the bit.
bool sameBits(const std::vector<V>& a, const std::vector<V>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    for (const auto& [p, q] : {std::pair{a[k].x, b[k].x}, std::pair{a[k].y, b[k].y},
                               std::pair{a[k].z, b[k].z}}) {
      if (std::bit_cast<std::uint64_t>(p) != std::bit_cast<std::uint64_t>(q)) return false;
    }
  }
  return true;
}

// The first order records its steps through cloud for the later orders, in
// memory capped for the whole pass. However little the cap allows, the grid
// keeps its bits: an item that finds no room for its whole steps keeps their
// weights, or marches again in every order. The recording never holds more
// than the cap, on the full pool.
TEST(CloudLightGrid, RecordingStaysWithinItsCapAndChangesNoBit) {
  Settings s = cloudWorld();
  s.cloudBounces = 4;
  const auto gridWith = [&](cloud_light_recording::Probe& probe) {
    // Every grid built afresh, none taken from the last render.
    releasePreparedGrids();
    const cloud_light_recording::ScopedProbe installed(probe);
    const auto r = makeRenderer(s, skyFrame);
    EXPECT_LE(probe.peakBytes, probe.budget);
    return r->cloudLight;
  };
  cloud_light_recording::Probe everything;
  const std::vector<V> reference = gridWith(everything);
  ASSERT_FALSE(reference.empty());
  ASSERT_GT(everything.items, 0);
  EXPECT_EQ(everything.itemsKeepingSteps, everything.items);
  ASSERT_GT(everything.peakBytes, 0u);

  struct Case {
    const char* what;
    std::size_t budget;
    bool someSteps, someWeights, someNothing;
  };
  const std::size_t all = everything.peakBytes;
  const Case cases[] = {
      {"whole steps for some items, weights for the others", all / 2, true, true, false},
      {"weights for some items, nothing for the others", all / 12, false, true, true},
      {"nothing at all", 0, false, false, true},
  };
  for (const Case& c : cases) {
    cloud_light_recording::Probe probe;
    probe.budget = c.budget;
    EXPECT_TRUE(sameBits(gridWith(probe), reference)) << c.what;
    const int nothing = probe.items - probe.itemsKeepingSteps - probe.itemsKeepingWeights;
    EXPECT_EQ(probe.itemsKeepingSteps > 0, c.someSteps) << c.what;
    EXPECT_EQ(probe.itemsKeepingWeights > 0, c.someWeights) << c.what;
    EXPECT_EQ(nothing > 0, c.someNothing) << c.what;
  }
}

// The light passes keep a clouded frame the same to the bit on one thread and
// on the full pool, and in a window cut from it.
TEST(CloudLightGrid, FramesIndependentOfThreadsAndWindow) {
  Settings s = cloudWorld();
  s.cloudBounces = 2;
  const std::vector<Pixel> parallel = renderFrame(s);
  std::vector<Pixel> serial;
  {
    // Built again on one thread, not taken from the pooled render.
    releasePreparedGrids();
    const auto hold = foundation::holdWorkerSlots();
    serial = renderFrame(s);
  }
  EXPECT_TRUE(sameBits(parallel, serial));

  const int x0 = 9, y0 = 4, width = 30, height = 26;
  const std::vector<Pixel> window = renderWindow(s, x0, y0, width, height);
  std::vector<Pixel> cut;
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) cut.push_back(parallel[(y0 + j) * 64 + x0 + i]);
  }
  EXPECT_TRUE(sameBits(window, cut));
}

}  // namespace
}  // namespace planets
