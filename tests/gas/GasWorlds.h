#pragma once

#include <functional>
#include <memory>

#include "render/Renderer.h"
#include "scene/Frame.h"
#include "scene/Settings.h"

namespace planets::gas_test {

// A world without air, clouds, rings, moons or craters: constructing its
// renderer runs no costly pass unless the test makes it a gas giant with
// relief.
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

inline Frame smallFrame() {
  Frame f;
  f.width = 64;
  f.height = 48;
  return f;
}

inline std::unique_ptr<Renderer> makeRenderer(const Settings& settings,
                                              const Frame& frame = smallFrame()) {
  return std::make_unique<Renderer>(settings, frame, std::function<void()>([] {}));
}

}  // namespace planets::gas_test
