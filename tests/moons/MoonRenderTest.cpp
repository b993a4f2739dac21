#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/BoundedParallel.h"
#include "render/PreparedGrids.h"
#include "render/Renderer.h"
#include "tests/moons/MoonScenes.h"

namespace planets {
namespace {

using moon_test::differingPixels;
using moon_test::moonFrame;
using moon_test::moonScene;
using moon_test::Orbit;
using moon_test::placeMoon;
using moon_test::renderFrame;
using moon_test::towardsSun;
using test_support::noProgress;

// One moon in front of the planet's limb, one partly behind the other limb,
// one casting its shadow on the day side.
Settings threeMoons() {
  Settings s = moonScene();
  s.moonCount = 3;
  placeMoon(s, 0, Orbit{2, 70, 90, 0, 0.3});
  placeMoon(s, 1, Orbit{2.5, -110, 90, 0, 0.3});
  placeMoon(s, 2, towardsSun(3, 0.25));
  s.moon2Style = moon_test::redMineral;
  s.moon3Style = moon_test::volcanic;
  return s;
}

TEST(MoonRender, SameBitsOnAnyPoolAndWindow) {
  for (const double quality : {0.0, 1.0}) {
    Settings s = threeMoons();
    s.quality = quality;
    const std::vector<Pixel> parallel = renderFrame(s);
    std::vector<Pixel> serial;
    {
      // Built again on one thread, not taken from the pooled render.
      releasePreparedGrids();
      const auto hold = foundation::holdWorkerSlots();
      serial = renderFrame(s);
    }
    EXPECT_EQ(differingPixels(parallel, serial), 0u) << "quality " << quality;

    const int x0 = 37, y0 = 11, width = 71, height = 29;
    std::vector<Pixel> window(static_cast<std::size_t>(width) * height);
    render(s, moonFrame, x0, y0, width, height, window.data(), noProgress());
    std::vector<Pixel> cut;
    for (int j = 0; j < height; ++j) {
      for (int i = 0; i < width; ++i) cut.push_back(parallel[(y0 + j) * 160 + x0 + i]);
    }
    EXPECT_EQ(differingPixels(window, cut), 0u) << "quality " << quality;
  }
}

// An icy moon's surface map comes from the process-wide cache; once other
// scenes have pushed it out, the rebuilt map renders the same frame.
TEST(MoonRender, SameBitsAfterTheMoonsMapLeftTheCache) {
  Settings s = threeMoons();
  s.moon3Style = moon_test::fracturedIce;
  std::weak_ptr<const Renderer::SurfaceMap> firstMap;
  std::vector<Pixel> first;
  {
    const Renderer r(s, moonFrame, noProgress());
    ASSERT_TRUE(r.moons[2].renderer->surfaceMap);
    firstMap = r.moons[2].renderer->surfaceMap;
    first = renderFrame(s);
  }
  // Four other cratered worlds fill the cache's four entries.
  for (const double seed : {1.0, 2.0, 3.0, 4.0}) {
    Settings other = test_support::bareWorld();
    other.craters = 0.5;
    other.seed = seed;
    const Renderer r(other, moonFrame, noProgress());
  }
  EXPECT_TRUE(firstMap.expired());
  EXPECT_EQ(differingPixels(renderFrame(s), first), 0u);
}

}  // namespace
}  // namespace planets
