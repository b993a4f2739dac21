#pragma once

#include <vector>

#include "scene/Vector.h"

// Lat-long tables fixed to the sun rather than to the planet, for light that
// depends only on where a point lies relative to the sun (sky light, ocean
// reflections, cloud light). Directions are in the sun frame: y towards the
// sun, x and z along the renderer's sunFrameX and sunFrameZ. Row 0 is the
// anti-solar point, the last row the sub-solar point, and the rows crowd at
// the terminator, where that light changes fastest. Entry (column i, row a,
// layer j) of a table is element (j*rows + a)*columns + i.
namespace planets::solar_grid {

// A world vector in the sun frame whose axes are frameX, sun and frameZ, and back.
inline V toSunFrame(V world, V frameX, V sun, V frameZ) {
  return {dot(world, frameX), dot(world, sun), dot(world, frameZ)};
}
inline V fromSunFrame(V s, V frameX, V sun, V frameZ) {
  return s.x * frameX + s.y * sun + s.z * frameZ;
}

// A position in a grid, in cells: column centres on integers (wrapping), and
// the row after the inverse latitude warp (0 to rows - 1).
struct Coordinates {
  double column = 0;
  double row = 0;
};

// The grid width for a wanted number of cells, clamped to [fewest, most].
// The clamp is done before the conversion, so a planet of any size gives a
// valid width.
int columnsFor(double cells, int fewest, int most);

// The odd row count that goes with a width: about half the columns plus one.
constexpr int rowsFor(int columns) { return ((columns + 3) >> 1) | 1; }

// The sun-frame unit direction of cell (column, row); the pole rows are the
// exact poles in every column.
V cellDirection(int column, int row, int columns, int rows);

// The longitude of a column, in radians; 0 is the sun frame's +z.
double columnLongitude(int column, int columns);

// The grid position of a sun-frame direction (unit or nearly so; the sun
// component is clamped to [-1, 1]). The exact inverse of cellDirection.
Coordinates coordinates(V sunFrameDirection, int columns, int rows);

// The smooth value at a position in one layer: a 3 x 3 quadratic B-spline
// with wrapping columns and clamped rows, blended within half a row of a pole
// into that pole's single value, which it reaches exactly on the pole row.
// The coordinates are those of `coordinates`, so the table must hold at
// least columns * rows * (layer + 1) entries.
V reconstruct(const std::vector<V>& table, int columns, int rows, Coordinates at, int layer);

}  // namespace planets::solar_grid
