#include "render/Renderer.h"

namespace planets {

// Without a cloud density volume the ground lies in full sunlight.
double Renderer::filteredCloudShadow(V, double) const { return 1; }

}  // namespace planets
