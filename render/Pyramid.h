#pragma once

#include <memory>
#include <vector>

#include "render/Renderer.h"

namespace planets {

// Lat-long grids wrap in longitude: a true modulo, so that column -1 is the
// last column rather than an index before the row.
inline int wrapColumn(int column, int width) {
  // Nearly every column is in range already, and a division is slow.
  if (column >= 0 && column < width) return column;
  return (column % width + width) % width;
}

// A float grid on the sphere with its chain of coarser levels, so that a
// look-up can take the level whose texels match the sample's footprint.
// Level l has width >> l columns and (width >> l)/2 + 1 rows (row 0 at
// latitude -90 degrees, the last row at +90, column c at longitude
// (c/w - 0.5)*360 degrees) and `layers` layers; texel (column c, row r,
// layer k) is element (k*rows + r)*w + c. Level 0 is the caller's vector
// itself. Immutable once built, so a cache and several renders may share a
// pyramid or any of its levels.
struct Renderer::Pyramid {
  int width = 0;
  int layers = 0;
  std::vector<std::shared_ptr<const std::vector<float>>> levels;
};

}  // namespace planets
