#pragma once

#include <vector>

#include "render/Renderer.h"

namespace planets {

// The crater and terrain map of cratered and icy worlds: a lat-long map of
// the body frame, 2048 x 1025 texels at level 0, then 8 coarser levels down
// to 8 x 5. Level l has w = width >> l columns and w/2 + 1 rows (row 0 at
// latitude -90 degrees, row w/2 at +90, column c at longitude
// (c/w - 0.5)*360 degrees); texel (r, c) is element r*w + c. Immutable once
// published: the process-wide cache and any number of renders share it.
struct Renderer::SurfaceMap {
  // The three channels of a texel.
  // Normalised height, 0.5 the datum; one unit is 0.065 planet radii at relief 1.
  static constexpr double elevation(V texel) { return texel.x; }
  // Dark-basin mask on rocky worlds, fault-trough mask on ice worlds, 0 to 1.
  static constexpr double mask(V texel) { return texel.y; }
  // Brightness of fresh ejecta and rays, 0 and up.
  static constexpr double ejecta(V texel) { return texel.z; }

  std::vector<std::vector<V>> levels;
  int width = 2048;
  // The largest elevation of any texel of any level, bounding every look-up.
  double highestElevation = 0;
};

}  // namespace planets
