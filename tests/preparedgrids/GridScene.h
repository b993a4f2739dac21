#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

#include "render/Renderer.h"
#include "scene/Frame.h"
#include "scene/Settings.h"
#include "tests/support/TestWorlds.h"

namespace planets::grid_test {

// A tiny frame: every grid at or near its smallest size.
inline constexpr Frame gridFrame = test_support::frameOfSize(32, 18);

// A moon beside the planet, in view, without craters (so that it builds no
// surface map); the other moons, when a test adds them, without craters too.
inline void addMoon(Settings& s) {
  s.moonCount = 1;
  s.moon1Size = 0.3;
  s.moon1Distance = 1.5;
  s.moon1Craters = 0;
  s.moon2Craters = 0;
  s.moon3Craters = 0;
}

// A scene in which every grid the cache keeps exists: clouds and air over an
// ocean, with its reflections and the sky light on the ground, at Fine, and
// a moon lit by the planet. Three scattering orders make the light pass
// record its steps and replay them. A planet of under 4 pixels radius, the
// fewest reflection rays and a deep air keep its preparation near a second
// of CPU time.
inline Settings gridScene() {
  Settings s;
  s.quality = 1;
  s.radius = 0.2;
  s.reflectionQuality = 0;
  s.atmoHeight = 0.02;
  s.cloudBounces = 3;
  addMoon(s);
  return s;
}

// A bare world with only the moon: its planetshine grid is the one grid,
// built in milliseconds at Draft.
inline Settings moonScene() {
  Settings s = test_support::bareWorld();
  s.quality = 0;
  addMoon(s);
  return s;
}

inline std::vector<Pixel> renderWindow(const Settings& s, const Frame& frame, int x0, int y0,
                                       int width, int height) {
  std::vector<Pixel> out(static_cast<std::size_t>(width) * height);
  render(s, frame, x0, y0, width, height, out.data(), test_support::noProgress());
  return out;
}

inline std::vector<Pixel> renderFrame(const Settings& s, const Frame& frame = gridFrame) {
  return renderWindow(s, frame, 0, 0, static_cast<int>(frame.width),
                      static_cast<int>(frame.height));
}

// Pixels are four floats without padding: equal bytes are equal bits, -0
// and +0 told apart.
inline bool sameBits(const std::vector<Pixel>& a, const std::vector<Pixel>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Pixel)) == 0;
}

}  // namespace planets::grid_test
