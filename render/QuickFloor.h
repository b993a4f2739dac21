#pragma once

#include <cmath>

namespace planets {

// std::floor(x), bit for bit, for every x. Without SSE4.1 the library's floor
// is a long instruction sequence; grid coordinates mostly lie above 0, where
// truncation is the floor and takes two conversions. Zero keeps its sign
// through std::floor.
inline double quickFloor(double x) {
  return x > 0 && x < 2147483648.0 ? static_cast<double>(static_cast<int>(x)) : std::floor(x);
}

}  // namespace planets
