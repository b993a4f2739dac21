// The windows of one frame, and a window rendered after the frame, reuse the
// grids of its first render; a render of another frame frees them before it
// builds its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

#include "render/PreparedGrids.h"
#include "tests/preparedgrids/GridScene.h"

namespace planets {
namespace {

using namespace grid_test;

// The moon's own renderer, built again by every window, has no grid to keep:
// it neither takes the planet's entry nor counts as a miss.
TEST(PreparedGrids, WindowsOfAFrameReuseItsGridsAndMatchIt) {
  const Settings s = gridScene();
  const int width = static_cast<int>(gridFrame.width);
  const int height = static_cast<int>(gridFrame.height);
  releasePreparedGrids();
  const PreparedGridsCounts cold = preparedGridsCounts();
  const std::vector<Pixel> whole = renderFrame(s);
  PreparedGridsCounts now = preparedGridsCounts();
  EXPECT_EQ(now.misses, cold.misses + 1);
  EXPECT_EQ(now.hits, cold.hits);
  EXPECT_EQ(now.entries, 1u);

  struct Window {
    int x0, y0, width, height;
  };
  const int xs = 11, ys = 7;
  const Window windows[] = {{0, 0, xs, ys},
                            {xs, 0, width - xs, ys},
                            {0, ys, xs, height - ys},
                            {xs, ys, width - xs, height - ys},
                            // A row through the planet, after the frame is done.
                            {0, height / 2, width, 1}};
  std::vector<Pixel> stitched(whole.size());
  for (const Window& w : windows) {
    const std::vector<Pixel> part = renderWindow(s, gridFrame, w.x0, w.y0, w.width, w.height);
    for (int y = 0; y < w.height; ++y) {
      std::copy_n(part.begin() + static_cast<std::ptrdiff_t>(y) * w.width, w.width,
                  stitched.begin() + static_cast<std::ptrdiff_t>(y + w.y0) * width + w.x0);
    }
  }
  EXPECT_TRUE(sameBits(stitched, whole));
  now = preparedGridsCounts();
  EXPECT_EQ(now.misses, cold.misses + 1);
  EXPECT_EQ(now.hits, cold.hits + std::size(windows));
  EXPECT_EQ(now.entries, 1u);
}

// The peak memory of a frame is its own grids: the grids of the frame
// before are dropped as soon as the new render has missed them.
TEST(PreparedGrids, AMissDropsTheStaleGridsBeforeBuilding) {
  const Settings first = gridScene();
  Settings second = first;
  second.phase += 20;
  renderFrame(first);
  ASSERT_EQ(preparedGridsCounts().entries, 1u);
  // The entries held at each progress call: the constructor calls it once
  // before its passes, the rows after them.
  std::vector<std::size_t> held;
  std::vector<Pixel> out(static_cast<std::size_t>(gridFrame.width * gridFrame.height));
  render(second, gridFrame, 0, 0, static_cast<int>(gridFrame.width),
         static_cast<int>(gridFrame.height), out.data(),
         [&] { held.push_back(preparedGridsCounts().entries); });
  ASSERT_GE(held.size(), 3u);
  EXPECT_EQ(held.front(), 1u);
  EXPECT_EQ(held[1], 0u);
  EXPECT_TRUE(std::is_sorted(held.begin() + 1, held.end()));
  EXPECT_EQ(held.back(), 1u);
}

}  // namespace
}  // namespace planets
