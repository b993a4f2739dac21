#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "render/volume/CloudSunEdge.h"
#include "tests/support/TestWorlds.h"

namespace planets {
namespace {

// The compact mask reads back every float of the dense one, bit for bit:
// the 0s and 1s it keeps as bits and everything else, -0.0 and NaN among
// them, in lines of several words on the pool.
TEST(CloudSunEdge, ReadsBackTheDenseMaskBitForBit) {
  const float specials[] = {0.0f,
                            1.0f,
                            0.5f,
                            -0.0f,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::denorm_min(),
                            std::nextafter(1.0f, 0.0f),
                            0.25f};
  constexpr int width = 128;
  constexpr std::size_t lines = 37;
  std::vector<float> dense(lines * width);
  for (std::size_t v = 0; v < dense.size(); ++v) {
    // Mostly 0 and 1, as a real mask is, with the specials scattered.
    dense[v] = v % 13 == 0 ? specials[(v / 13) % std::size(specials)] : (v / 7) % 2 ? 1.0f : 0.0f;
  }
  const CloudSunEdge edge = CloudSunEdge::build(
      lines, width, test_support::noProgress(), [&](std::size_t line, float* values) {
        for (int i = 0; i < width; ++i) values[i] = dense[line * width + i];
      });
  ASSERT_EQ(edge.size(), dense.size());
  for (std::size_t v = 0; v < dense.size(); ++v) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(edge[v]), std::bit_cast<std::uint32_t>(dense[v])) << v;
  }
  EXPECT_LT(edge.memory(), 4 * dense.size() / 2);
}

}  // namespace
}  // namespace planets
