#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "render/Renderer.h"
#include "tests/support/TestWorlds.h"

namespace planets::cloud_test {

// A clouded rocky world whose planet is 16 pixels of radius in smallFrame,
// which keeps every cloud grid at its minimum: a 128 x 65 weather grid and a
// 128 x 65 x 28 density volume at Fine.
inline Settings cloudWorld(double seed = 31) {
  Settings s = test_support::bareWorld(0);
  s.clouds = 0.6;
  s.seed = seed;
  s.radius = 0.25;
  return s;
}

constexpr Frame smallFrame = test_support::frameOfSize(96, 64);

inline std::unique_ptr<Renderer> makeCloudRenderer(const Settings& s, const Frame& f = smallFrame) {
  return test_support::makeRenderer(s, f);
}

template <class T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

}  // namespace planets::cloud_test
