#include <algorithm>
#include <cmath>

#include "render/Renderer.h"

namespace planets {

V Renderer::toLocal(V v) const {
  return {dot(bodyAxes[0], v), dot(bodyAxes[1], v), dot(bodyAxes[2], v)};
}

V Renderer::toWorld(V v) const {
  return v.x * bodyAxes[0] + v.y * bodyAxes[1] + v.z * bodyAxes[2];
}

V Renderer::toWeather(V v) const {
  return {v.x * cloudCos - v.z * cloudSin, v.y, v.x * cloudSin + v.z * cloudCos};
}

V Renderer::fromWeather(V v) const {
  return {v.x * cloudCos + v.z * cloudSin, v.y, v.z * cloudCos - v.x * cloudSin};
}

// A surface seen at a grazing angle covers more of the sphere per pixel; the
// stretch is capped so the limb never asks for more than 12.5 pixels' blur.
double Renderer::surfaceFootprint(V n) const {
  return footprint / std::max(std::fabs(n.z), 0.08);
}

}  // namespace planets
