#include "render/Renderer.h"

namespace planets {

// Without a cloud light grid no light is scattered more than once.
V Renderer::cloudIndirect(V) const { return {}; }

}  // namespace planets
