#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "foundation/BoundedParallel.h"
#include "render/PreparedGrids.h"
#include "render/Renderer.h"
#include "tests/support/TestWorlds.h"

namespace planets {
namespace {

// A planet of 7 pixels radius keeps every cloud grid at its smallest.
constexpr Frame frame = test_support::frameOfSize(20, 16);

// Storm-top clouds over an airless rocky world (air would only add march
// steps), lit from the side and a little from behind, so that the frame
// holds day, terminator and night.
Settings cloudedWorld() {
  Settings s = test_support::bareWorld();
  s.radius = 7.0 / 16;
  s.clouds = 0.6;
  s.cloudHeight = 0.02;
  s.cloudProfile = 1;
  s.phase = 75;
  s.lightAngle = 160;
  s.quality = 1;
  return s;
}

std::vector<Pixel> renderWindow(const Settings& s, int x0, int y0, int width, int height) {
  std::vector<Pixel> out(static_cast<std::size_t>(width) * height);
  render(s, frame, x0, y0, width, height, out.data(), test_support::noProgress());
  return out;
}

bool sameBits(const std::vector<Pixel>& a, const std::vector<Pixel>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Pixel)) == 0;
}

// The cloud-sun grid, the shadow map and the exact marches they fall back
// on are per-point results: the same bits on one thread as on the pool, and
// in a window cut from the frame.
TEST(CloudRender, SameBitsOnAnyPoolAndWindow) {
  const int width = static_cast<int>(frame.width);
  const int height = static_cast<int>(frame.height);
  const Settings s = cloudedWorld();
  {
    const auto r = test_support::makeRenderer(s, frame);
    ASSERT_TRUE(r->cloudSun);
    ASSERT_TRUE(r->cloudShadowPyramid);
  }
  const std::vector<Pixel> pooled = renderWindow(s, 0, 0, width, height);
  std::vector<Pixel> serial;
  {
    // Built again on one thread, not taken from the pooled render.
    releasePreparedGrids();
    const auto hold = foundation::holdWorkerSlots();
    serial = renderWindow(s, 0, 0, width, height);
  }
  EXPECT_TRUE(sameBits(pooled, serial));

  const int x0 = 3, y0 = 4, w = 12, h = 9;
  std::vector<Pixel> cut;
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) cut.push_back(pooled[(y0 + j) * width + x0 + i]);
  }
  EXPECT_TRUE(sameBits(renderWindow(s, x0, y0, w, h), cut));
}

}  // namespace
}  // namespace planets
