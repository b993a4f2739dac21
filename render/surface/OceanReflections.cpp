#include "render/Renderer.h"

namespace planets {

// Without a reflection grid the sea mirrors no sky or cloud.
V Renderer::oceanEnvironment(V) const { return {}; }

}  // namespace planets
