#pragma once

#include "scene/Frame.h"
#include "scene/Settings.h"
#include "tests/support/TestWorlds.h"

namespace planets::air_test {

// A planet of 20 pixels radius: every grid at its minimum.
inline constexpr Frame airFrame = test_support::frameOfSize(64, 48);

// A bare rocky world with the default air, lit from the upper left and a
// little from behind, so that one frame holds day, terminator and night.
inline Settings airWorld() {
  Settings s = test_support::bareWorld();
  s.radius = 20.0 / 48;
  s.atmosphere = 0.5;
  s.phase = 70;
  s.lightAngle = 150;
  return s;
}

}  // namespace planets::air_test
