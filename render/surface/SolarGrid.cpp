/*
 * Maps between cells of a sun-fixed grid and directions, and reads smooth values back out of
 * tables laid out on it. A table is filled by asking for the direction of each cell. A later
 * look-up turns a direction into fractional cell coordinates and blends the nine cells around
 * them. Both ways must share one latitude warp and one column convention, or look-ups would land
 * on the wrong cells.
 */
#include "render/surface/SolarGrid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "render/Pyramid.h"
#include "render/QuickFloor.h"

namespace planets::solar_grid {
namespace {

constexpr double pi = std::numbers::pi;

// The row spacing at the terminator as a share of an even grid's.
constexpr double terminatorSpacing = 0.28;

}  // namespace

int columnsFor(double cells, int fewest, int most) {
  const double wanted = std::ceil(cells);
  return static_cast<int>(std::clamp(wanted, static_cast<double>(fewest), static_cast<double>(most)));
}

double columnLongitude(int column, int columns) {
  return (static_cast<double>(column) / columns - 0.5) * 2 * pi;
}

V cellDirection(int column, int row, int columns, int rows) {
  if (row == 0) return {0, -1, 0};
  if (row == rows - 1) return {0, 1, 0};
  const double t = 2.0 * row / (rows - 1) - 1;
  // The slope of the warp grows from 0.28 at the terminator to 1.72 at the poles. With 41 rows,
  // row 30 has t = 0.5 and lies at 0.32 * 90 = 28.8 degrees, not 45.
  const double latitude = (terminatorSpacing + 0.72 * std::fabs(t)) * t * pi / 2;
  const double longitude = columnLongitude(column, columns);
  return {std::sin(longitude) * std::cos(latitude), std::sin(latitude),
          std::cos(longitude) * std::cos(latitude)};
}

Coordinates coordinates(V v, int columns, int rows) {
  const double y = std::clamp(v.y, -1.0, 1.0);
  const double u = std::asin(y) * 2 / pi;
  // The warp u = (0.28 + 0.72|t|) t solved for t.
  const double t = 2 * u /
                   (std::sqrt(2.88 * std::fabs(u) + terminatorSpacing * terminatorSpacing) +
                    terminatorSpacing);
  // Row 30 of 41 comes back from u = 0.32: the root is 1, t = 0.64 / 1.28 = 0.5 and the row 40 *
  // 1.5 / 2. Longitude pi gives column = columns, which reconstruct wraps to 0.
  return {(std::atan2(v.x, v.z) / (2 * pi) + 0.5) * columns, (rows - 1) * (t + 1) / 2};
}

V reconstruct(const std::vector<V>& table, int columns, int rows, Coordinates at, int layer) {
  const double cx = at.column;
  const double cy = at.row;
  const double nearestColumn = quickFloor(cx + 0.5);
  const double nearestRow = quickFloor(cy + 0.5);
  const int i0 = static_cast<int>(nearestColumn);
  const int a0 = static_cast<int>(nearestRow);
  const double fx = cx - nearestColumn;
  const double fy = cy - nearestRow;

  const auto weights = [](double f) {
    // The weights sum to 1 for any f. At f = 0.5 they are 0, 0.5 and 0.5, so the value stays
    // continuous where the nearest cell changes.
    return std::array<double, 3>{0.5 * (0.5 - f) * (0.5 - f), 0.75 - f * f,
                                 0.5 * (f + 0.5) * (f + 0.5)};
  };
  const std::array<double, 3> wx = weights(fx);
  const std::array<double, 3> wy = weights(fy);
  const std::size_t layerStart = static_cast<std::size_t>(layer) * rows * columns;

  const int column[3] = {wrapColumn(i0 - 1, columns), wrapColumn(i0, columns),
                         wrapColumn(i0 + 1, columns)};
  V value;
  for (int dy = 0; dy < 3; ++dy) {
    const int row = std::clamp(a0 + dy - 1, 0, rows - 1);
    const std::size_t rowStart = layerStart + static_cast<std::size_t>(row) * columns;
    for (int dx = 0; dx < 3; ++dx) {
      value += wy[dy] * wx[dx] * table[rowStart + column[dx]];
    }
  }

  // Every column of a pole row holds the pole's one value; near it the
  // spline would mix columns that meet at a point, so it fades into it.
  const double poleDistance = std::min(rows - 1 - cy, cy);
  if (poleDistance < 0.5) {
    const int poleRow = cy < 0.5 ? 0 : rows - 1;
    const V pole = table[layerStart + static_cast<std::size_t>(poleRow) * columns];
    const double s = std::clamp(2 * poleDistance, 0.0, 1.0);
    // Half a row out k is 1 with zero slope, so the blend starts without a crease; at a quarter
    // row it is 0.5.
    const double k = s * s * (3 - 2 * s);
    value = k * value + (1 - k) * pole;
  }
  return value;
}

}  // namespace planets::solar_grid
