#include "render/Renderer.h"

namespace planets {

// Without moons nothing eclipses the sun or blocks a ray towards it.
double Renderer::moonVisibility(V, V, int) const { return 1; }

double Renderer::moonRayVisibility(V, V, int) const { return 1; }

}  // namespace planets
