#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/Renderer.h"
#include "scene/Frame.h"
#include "scene/Settings.h"
#include "tests/support/TestWorlds.h"

namespace planets::sky_test {

// A planet of 20 pixels radius: every grid at its minimum.
inline constexpr Frame skyFrame = test_support::frameOfSize(64, 48);

// A bare rocky world with the default air and sea, lit from the upper left
// and a little from behind, so that one frame holds day, terminator and night.
inline Settings skyWorld() {
  Settings s = test_support::bareWorld();
  s.radius = 20.0 / 48;
  s.atmosphere = 0.5;
  s.sea = 0.55;
  s.phase = 70;
  s.lightAngle = 150;
  return s;
}

inline bool sameBits(Pixel a, Pixel b) {
  return std::bit_cast<std::uint32_t>(a.r) == std::bit_cast<std::uint32_t>(b.r) &&
         std::bit_cast<std::uint32_t>(a.g) == std::bit_cast<std::uint32_t>(b.g) &&
         std::bit_cast<std::uint32_t>(a.b) == std::bit_cast<std::uint32_t>(b.b) &&
         std::bit_cast<std::uint32_t>(a.a) == std::bit_cast<std::uint32_t>(b.a);
}

inline bool sameBits(const std::vector<Pixel>& a, const std::vector<Pixel>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (!sameBits(a[k], b[k])) return false;
  }
  return true;
}

inline std::vector<Pixel> renderWindow(const Settings& s, int x0, int y0, int width, int height) {
  std::vector<Pixel> out(static_cast<std::size_t>(width) * height);
  render(s, skyFrame, x0, y0, width, height, out.data(), test_support::noProgress());
  return out;
}

inline std::vector<Pixel> renderFrame(const Settings& s) {
  return renderWindow(s, 0, 0, static_cast<int>(skyFrame.width),
                      static_cast<int>(skyFrame.height));
}

}  // namespace planets::sky_test
