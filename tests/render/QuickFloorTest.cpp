#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "render/QuickFloor.h"

namespace planets {
namespace {

// Grid coordinates go through quickFloor in place of std::floor, so it must
// give the same bits everywhere: at zero of either sign, at the ends of the
// truncated range, for negatives, infinities and NaN.
TEST(QuickFloor, GivesTheBitsOfStdFloor) {
  const double below = std::nextafter(1.0, 0.0);
  const double limit = 2147483648.0;
  const double values[] = {0.0,
                           -0.0,
                           std::numeric_limits<double>::denorm_min(),
                           -std::numeric_limits<double>::denorm_min(),
                           0.5,
                           below,
                           1.0,
                           1.5,
                           2047.999999999,
                           -0.5,
                           -1.0,
                           -2.5,
                           std::nextafter(limit, 0.0),
                           limit,
                           limit + 0.5,
                           1e300,
                           -1e300,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  for (const double x : values) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(quickFloor(x)), std::bit_cast<std::uint64_t>(std::floor(x)))
        << x;
  }
}

}  // namespace
}  // namespace planets
