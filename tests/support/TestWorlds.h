#pragma once

#include <functional>
#include <memory>

#include "render/Renderer.h"
#include "scene/Frame.h"
#include "scene/Settings.h"

namespace planets::test_support {

// A world of the given kind without air, clouds, rings, moons or craters,
// seen in space: constructing its renderer runs no costly pass unless the
// test turns one on (craters 0 on a rocky world builds no surface map, and
// only a gas giant with relief builds a height map).
inline Settings bareWorld(double kind = 0) {
  Settings s;
  s.kind = kind;
  s.clouds = 0;
  s.atmosphere = 0;
  s.rings = 0;
  s.moonCount = 0;
  s.craters = 0;
  s.scene = 0;
  return s;
}

// The frame's height sets the renderer's footprint for a planet of a given
// radius, so tests that depend on it name the size they need.
constexpr Frame frameOfSize(double width, double height) {
  Frame f;
  f.width = width;
  f.height = height;
  return f;
}

inline std::function<void()> noProgress() {
  return [] {};
}

inline std::unique_ptr<Renderer> makeRenderer(const Settings& settings, const Frame& frame) {
  return std::make_unique<Renderer>(settings, frame, noProgress());
}

}  // namespace planets::test_support
