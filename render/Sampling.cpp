#include "render/Sampling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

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
Pixel Renderer::sample(double x, double y, [[maybe_unused]] double fx,
                       [[maybe_unused]] double fy) const {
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

  Layer planet{{}, absent};
  if (r2 < 1) {
    // The body covers the ray fully.
    const double z = std::sqrt(1 - r2);
    const V body = shadeBody({X, Y, z});
    planet = {{static_cast<float>(body.x), static_cast<float>(body.y), static_cast<float>(body.z), 1},
              z};
  }

  // The air and cloud shell over the planet layer. A clouded world is keyed
  // at the front of its cloud layer where the shell shows; a ray that misses
  // the body but carries air or cloud light is keyed at the front of the
  // outermost shell it crosses.
  if (s.kind != 1 && s.clouds > 0) {
    planet.colour = participatingMedia(planet.colour, X, Y, 1, 0);
    const double cloudTop = 1 + 1.5 * s.cloudHeight;
    if (planet.colour.a > 0.001 && cloudTop > r) {
      planet.key = std::max(planet.key, std::sqrt(cloudTop * cloudTop - r2));
    }
  } else if (s.atmosphere > 0) {
    planet.colour = atmosphereLayer(planet.colour, X, Y, 1, 0);
  }
  if (r2 >= 1 && planet.colour.a > 0) {
    double l = 1;
    if (s.clouds > 0) l = std::max(l, 1 + 1.5 * s.cloudHeight);
    if (s.atmosphere > 0) l = std::max(l, 1 + 8 * s.atmoHeight);
    if (l * l > r2) planet.key = std::sqrt(l * l - r2);
  }

  // Planet, ring, moon: equal keys keep this order. The ring and moon layers
  // stay absent until ring and moon shading exist; fx and fy serve the ring's
  // radial filter.
  std::array<Layer, 3> layers{planet, Layer{{}, absent}, Layer{{}, absent}};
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
