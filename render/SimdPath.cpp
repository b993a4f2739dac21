#include "render/SimdPath.h"

namespace planets {
namespace {

SimdPath detectPath() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? SimdPath::fast : SimdPath::scalar;
}

// Found once at load; read before that (by another unit's static
// initialiser), it is still zero, the scalar path, which is always right.
const SimdPath fastestPath = detectPath();

}  // namespace

SimdPath bestSimdPath() { return fastestPath; }

}  // namespace planets
