#include "render/Renderer.h"

namespace planets {

// Without a cloud density volume the ground lies in full sunlight.
double Renderer::filteredCloudShadow(V, double) const { return 1; }

// Without a cloud density volume there is no cloud anywhere.
double Renderer::filteredCloudDensity(V, double) const { return 0; }

}  // namespace planets
