#include "render/Renderer.h"

namespace planets {

// Without a cloud density volume no cloud lies along any ray.
double Renderer::cloudSunDepth(V, int, V) const { return 0; }

double Renderer::cachedCloudSun(V) const { return 1; }

}  // namespace planets
