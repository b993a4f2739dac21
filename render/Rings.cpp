#include "render/Renderer.h"

namespace planets {

// A world without a ring lets all sunlight pass.
double Renderer::ringShadow(V) const { return 1; }

double Renderer::ringShadow(V, V) const { return 1; }

}  // namespace planets
