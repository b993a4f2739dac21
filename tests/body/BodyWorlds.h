#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "render/Renderer.h"
#include "scene/Frame.h"
#include "scene/Settings.h"

namespace planets::body_test {

// A world with no air, clouds, rings or moons: every light factor that those
// would bring is 1 and the renderer builds nothing but its surface map.
inline Settings airlessWorld(double kind = 0) {
  Settings s;
  s.clouds = 0;
  s.atmosphere = 0;
  s.rings = 0;
  s.moonCount = 0;
  s.craters = 0;
  s.kind = kind;
  return s;
}

// height 1080 puts a planet of the default radius at about 300 pixels, so the
// footprint (about 0.003 planet radii) is small against wave slopes.
inline Frame frameOfHeight(double height) {
  Frame f;
  f.width = height;
  f.height = height;
  return f;
}

inline std::unique_ptr<Renderer> makeRenderer(const Settings& s, double height = 64) {
  return std::make_unique<Renderer>(s, frameOfHeight(height), std::function<void()>([] {}));
}

// n directions spread evenly over the unit sphere (a Fibonacci lattice).
inline std::vector<V> sphereDirections(int n) {
  std::vector<V> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    const double y = 1 - 2 * (i + 0.5) / n;
    const double r = std::sqrt(1 - y * y);
    const double a = 2.399963229728653 * i;
    out.push_back({r * std::cos(a), y, r * std::sin(a)});
  }
  return out;
}

}  // namespace planets::body_test
