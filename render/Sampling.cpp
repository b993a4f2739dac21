#include "render/Sampling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "render/Moons.h"
#include "render/Renderer.h"

namespace planets {

Pixel over(Pixel top, Pixel bottom) {
  const double k = 1.0f - top.a;
  return {static_cast<float>(top.r + k * bottom.r), static_cast<float>(top.g + k * bottom.g),
          static_cast<float>(top.b + k * bottom.b), static_cast<float>(top.a + k * bottom.a)};
}

// One view ray through the image-plane point of output pixel position (x, y):
// the planet, ring and nearest-moon layers, each with a depth key along +z,
// composited back to front.
Pixel Renderer::sample(double x, double y, double fx, double fy) const {
  struct Layer {
    Pixel colour;
    double key;  // larger is nearer the viewer
  };
  constexpr double absent = -1e10;

  const Settings& s = settings;
  const Frame& f = frame;
  const double X = (x * f.pixelAspect / f.renderScaleX - f.originX - s.centerX * f.width) /
                   radiusPixels;
  const double Y = (y / f.renderScaleY - f.originY - s.centerY * f.height) / radiusPixels;
  const double r2 = X * X + Y * Y;
  const double r = std::sqrt(r2);

  // Rays past everything the scene holds cost nothing more.
  double reach = shellRadius;
  if (s.rings != 0) reach = std::max(reach, s.ringOuter);
  for (int k = 0; k < activeMoons; ++k) {
    reach = std::max(reach, length(moons[k].centre) + moons[k].radius);
  }
  if (r > reach) return {};

  // The nearest moon on the ray: the largest front z, the lower index on a tie.
  double best = absent;
  int nearest = -1;
  V moonNormal;
  for (int k = 0; k < activeMoons; ++k) {
    const MoonBody& moon = moons[k];
    const double dx = X - moon.centre.x, dy = Y - moon.centre.y;
    const double h2 = moon.radius * moon.radius - dx * dx - dy * dy;
    if (h2 > 0) {
      const double h = std::sqrt(h2);
      const double front = moon.centre.z + h;
      if (front > best) {
        best = front;
        nearest = k;
        moonNormal = {dx / moon.radius, dy / moon.radius, h / moon.radius};
      }
    }
  }

  const bool hitsBody = r2 < 1;
  const double z = hitsBody ? std::sqrt(1 - r2) : 0;
  // A moon in front of the body hides it together with the air and clouds in
  // front of it, so neither is shaded there.
  const bool moonHidesBody = hitsBody && nearest >= 0 && best > z;
  Layer planet{{}, absent};
  if (hitsBody && !moonHidesBody) {
    // The body covers the ray fully.
    const V body = shadeBody({X, Y, z});
    planet = {{static_cast<float>(body.x), static_cast<float>(body.y), static_cast<float>(body.z), 1},
              z};
  }

  // The air and cloud shell over the planet layer. A clouded world is keyed
  // at the front of its cloud layer where the shell shows.
  if (!moonHidesBody && s.kind != 1 && s.clouds > 0) {
    planet.colour = participatingMedia(planet.colour, X, Y, 1, 0);
    const double cloudTop = 1 + 1.5 * s.cloudHeight;
    if (planet.colour.a > 0.001 && cloudTop > r) {
      planet.key = std::max(planet.key, std::sqrt(cloudTop * cloudTop - r2));
    }
  } else if (!moonHidesBody && s.atmosphere > 0) {
    planet.colour = atmosphereLayer(planet.colour, X, Y, 1, 0);
  }

  Layer ring{{}, absent};
  const V N = ringNormal;
  if (!ringLight.empty() && std::fabs(N.z) > 1e-10) {
    const double zr = -(N.x * X + N.y * Y) / N.z;
    const V P{X, Y, zr};
    const double rho = length(P);
    ring.key = zr;
    if (s.ringInner < rho && rho < s.ringOuter) {
      // How much rho changes across the sample's extent: the radial filter.
      const double gx = (X - N.x * zr / N.z) / rho * f.pixelAspect /
                        (f.renderScaleX * radiusPixels) * fx;
      const double gy = (Y - N.y * zr / N.z) / rho / (f.renderScaleY * radiusPixels) * fy;
      const double width = std::hypot(gx, gy);
      const double lo = std::max(rho - width / 2, s.ringInner);
      const double hi = std::min(rho + width / 2, s.ringOuter);
      const RingLight rl = filteredRing((lo + hi) / 2, hi - lo);
      // The planet's shadow and the moons' eclipses fall on the ring.
      const V L = sunDirection;
      const double sunRadius = s.sunDiameter * std::numbers::pi / 360;
      const double sun =
          sphereVisibility(P, L, {0, 0, 0}, 1, sunRadius) * moonVisibility(P, L, -1);
      const V rgb = rl.direct * sun + rl.ambientLight;
      ring.colour = {static_cast<float>(rgb.x), static_cast<float>(rgb.y),
                     static_cast<float>(rgb.z), static_cast<float>(std::clamp(rl.alpha, 0.0, 1.0))};
    }
    // That part of the ring lies behind the planet.
    if (hitsBody && zr < z) ring = {{}, absent};
  }

  // A ray that misses the body but carries air or cloud light is keyed at
  // the front of the outermost shell it crosses.
  if (!hitsBody && planet.colour.a > 0) {
    double l = 1;
    if (s.clouds > 0) l = std::max(l, 1 + 1.5 * s.cloudHeight);
    if (s.atmosphere > 0) l = std::max(l, 1 + 8 * s.atmoHeight);
    if (l * l > r2) planet.key = std::sqrt(l * l - r2);
  }

  // Off the body the shell stays in front of a moon behind its front.
  Layer moon{{}, absent};
  if (nearest >= 0 && (!hitsBody || best > z)) {
    const V c = shadeMoon(nearest, moonNormal);
    moon = {{static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z), 1}, best};
    if (hitsBody || planet.key < best) planet = {{}, absent};
    if (best > ring.key) ring = {{}, absent};
  }

  // Planet, ring, moon: equal keys keep this order.
  std::array<Layer, 3> layers{planet, ring, moon};
  for (std::size_t i = 1; i < layers.size(); ++i) {
    for (std::size_t j = i; j > 0 && layers[j - 1].key > layers[j].key; --j) {
      std::swap(layers[j - 1], layers[j]);
    }
  }

  Pixel acc;
  for (const Layer& layer : layers) acc = over(layer.colour, acc);
  return acc;
}

}  // namespace planets
