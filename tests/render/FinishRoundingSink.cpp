#include "scene/Vector.h"

namespace planets {

// The callee of the rounding shape under test; out of sight of its caller.
V keepTriple(V v) { return v; }

}  // namespace planets
