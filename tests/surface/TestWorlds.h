#pragma once

#include <functional>
#include <memory>

#include "render/Renderer.h"
#include "scene/Frame.h"
#include "scene/Settings.h"

namespace planets::test {

// A world with no air, clouds, rings or moons, so that constructing a
// renderer costs only the surface pass; craters 0 on a rocky world builds no
// surface map at all.
inline Settings bareWorld() {
  Settings s;
  s.clouds = 0;
  s.atmosphere = 0;
  s.rings = 0;
  s.moonCount = 0;
  s.craters = 0;
  s.kind = 0;
  return s;
}

inline Frame smallFrame() {
  Frame f;
  f.width = 64;
  f.height = 64;
  return f;
}

inline std::unique_ptr<Renderer> makeRenderer(const Settings& settings) {
  return std::make_unique<Renderer>(settings, smallFrame(), std::function<void()>([] {}));
}

}  // namespace planets::test
