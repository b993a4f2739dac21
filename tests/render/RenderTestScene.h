#pragma once

#include <functional>

#include "render/Renderer.h"

namespace planets::testing {

// A small airless, ringless, moonless scene: a planet of 10 pixels radius in
// a 64 x 48 frame, seen in space, so that coverage is the only thing a pixel
// carries.
inline Settings smallScene() {
  Settings s;
  s.radius = 10.0 / 48;
  s.centerX = 0.51;
  s.centerY = 0.5;
  s.atmosphere = 0;
  s.clouds = 0;
  s.rings = 0;
  s.moonCount = 0;
  s.scene = 0;
  s.opacity = 1;
  return s;
}

inline Frame smallFrame() {
  Frame f;
  f.width = 64;
  f.height = 48;
  return f;
}

inline std::function<void()> noProgress() {
  return [] {};
}

}  // namespace planets::testing
