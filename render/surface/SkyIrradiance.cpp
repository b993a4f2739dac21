#include "render/Renderer.h"

namespace planets {

// Without a sky grid the ground receives no sky light.
V Renderer::skyDiffuse(V) const { return {}; }

}  // namespace planets
