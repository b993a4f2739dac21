#pragma once

#include "scene/Frame.h"
#include "scene/Settings.h"
#include "tests/support/TestWorlds.h"

namespace planets::render_test {

// The frame of smallScene(): the planet's radius is set against its height.
inline constexpr Frame sceneFrame = test_support::frameOfSize(64, 48);

// A planet of 10 pixels radius in sceneFrame, bare and seen in space, so that
// coverage is the only thing a pixel carries.
inline Settings smallScene() {
  Settings s = test_support::bareWorld();
  s.radius = 10.0 / 48;
  s.centerX = 0.51;
  s.centerY = 0.5;
  s.opacity = 1;
  return s;
}

}  // namespace planets::render_test
