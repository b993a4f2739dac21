#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "render/Renderer.h"
#include "scene/Frame.h"
#include "scene/Settings.h"
#include "tests/support/TestWorlds.h"

namespace planets::moon_test {

// A planet of 20 pixels radius in a frame wide enough for its moons.
inline constexpr Frame moonFrame = test_support::frameOfSize(160, 60);

// Option indices of the moon "Composition" choice.
enum Style { crateredRock = 0, fracturedIce = 1, redMineral = 2, volcanic = 3 };

// Where moon k sits: orbit radius, orbit angle, inclination and node in
// degrees, and its radius, all in planet radii.
struct Orbit {
  double distance = 2;
  double angle = 0;
  double inclination = 0;
  double node = 0;
  double size = 0.16;
};

// The settings of moon k (0, 1 or 2) that shape it.
struct MoonSlot {
  double Settings::*style;
  double Settings::*size;
  double Settings::*distance;
  double Settings::*orbit;
  double Settings::*inclination;
  double Settings::*node;
  double Settings::*craters;
};

inline MoonSlot slot(int k) {
  static constexpr MoonSlot slots[] = {
      {&Settings::moon1Style, &Settings::moon1Size, &Settings::moon1Distance,
       &Settings::moon1Orbit, &Settings::moon1Inclination, &Settings::moon1Node,
       &Settings::moon1Craters},
      {&Settings::moon2Style, &Settings::moon2Size, &Settings::moon2Distance,
       &Settings::moon2Orbit, &Settings::moon2Inclination, &Settings::moon2Node,
       &Settings::moon2Craters},
      {&Settings::moon3Style, &Settings::moon3Size, &Settings::moon3Distance,
       &Settings::moon3Orbit, &Settings::moon3Inclination, &Settings::moon3Node,
       &Settings::moon3Craters},
  };
  return slots[k];
}

// Puts moon k on the given orbit. Its style stays "Cratered rock" with no
// craters, so its renderer builds no surface map and the scene stays cheap.
inline void placeMoon(Settings& s, int k, const Orbit& o) {
  const MoonSlot m = slot(k);
  s.*m.style = crateredRock;
  s.*m.craters = 0;
  s.*m.size = o.size;
  s.*m.distance = o.distance;
  s.*m.orbit = o.angle;
  s.*m.inclination = o.inclination;
  s.*m.node = o.node;
}

// A bare rocky planet, seen in space, with the sun at phase 60 in the plane
// y = 0, on the right: L = (sin 60, 0, cos 60).
inline Settings moonScene() {
  Settings s = test_support::bareWorld();
  s.radius = 20.0 / 60;
  s.centerX = 0.5;
  s.centerY = 0.5;
  s.opacity = 1;
  s.phase = 60;
  s.lightAngle = 0;
  return s;
}

// On an orbit of inclination 90 and node 0 a moon at angle A sits at
// distance * (cos A, 0, sin A): angle 90 straight in front of the planet,
// -90 straight behind it, 30 towards the sun of moonScene().
inline Orbit inFront(double distance, double size) { return {distance, 90, 90, 0, size}; }
inline Orbit behind(double distance, double size) { return {distance, -90, 90, 0, size}; }
inline Orbit towardsSun(double distance, double size) { return {distance, 30, 90, 0, size}; }
inline Orbit awayFromSun(double distance, double size) { return {distance, -150, 90, 0, size}; }

inline std::vector<Pixel> renderFrame(const Settings& s, const Frame& f = moonFrame) {
  const int width = static_cast<int>(f.width), height = static_cast<int>(f.height);
  std::vector<Pixel> out(static_cast<std::size_t>(width) * height);
  render(s, f, 0, 0, width, height, out.data(), test_support::noProgress());
  return out;
}

inline bool sameBits(Pixel a, Pixel b) {
  return std::bit_cast<std::uint32_t>(a.r) == std::bit_cast<std::uint32_t>(b.r) &&
         std::bit_cast<std::uint32_t>(a.g) == std::bit_cast<std::uint32_t>(b.g) &&
         std::bit_cast<std::uint32_t>(a.b) == std::bit_cast<std::uint32_t>(b.b) &&
         std::bit_cast<std::uint32_t>(a.a) == std::bit_cast<std::uint32_t>(b.a);
}

// The number of pixels whose bits differ; a size mismatch counts every pixel.
inline std::size_t differingPixels(const std::vector<Pixel>& a, const std::vector<Pixel>& b) {
  if (a.size() != b.size()) return a.size() + b.size();
  std::size_t count = 0;
  for (std::size_t k = 0; k < a.size(); ++k) count += sameBits(a[k], b[k]) ? 0 : 1;
  return count;
}

}  // namespace planets::moon_test
