#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "render/surface/SolarGrid.h"

namespace planets {
namespace {

using solar_grid::Coordinates;
using solar_grid::reconstruct;

constexpr int columns = 20;
constexpr int rows = solar_grid::rowsFor(columns);

// A table of `layers` layers whose entry is f(column, row, layer).
template <typename F>
std::vector<V> tableOf(int layers, F f) {
  std::vector<V> table(static_cast<std::size_t>(columns) * rows * layers);
  for (int j = 0; j < layers; ++j) {
    for (int a = 0; a < rows; ++a) {
      for (int i = 0; i < columns; ++i) table[(j * rows + a) * columns + i] = f(i, a, j);
    }
  }
  return table;
}

TEST(SolarGrid, SizesFollowThePlanetAndStayClampedForAnyPlanet) {
  struct Case {
    double cells;
    int fewest, most, width, height;
  };
  // The sky grid at 0.16 and the reflection grid at 0.32 cells per pixel of
  // radius; 1e12 pixels overflows an int before the clamp.
  const Case cases[] = {
      {0.16 * 100, 20, 80, 20, 11},   {0.16 * 300, 20, 80, 48, 25},
      {0.16 * 1000, 20, 80, 80, 41},  {0.16 * 1e12, 20, 80, 80, 41},
      {0.32 * 50, 24, 192, 24, 13},   {0.32 * 300, 24, 192, 96, 49},
      {0.32 * 1000, 24, 192, 192, 97}, {0.32 * 1e12, 24, 192, 192, 97},
      {0.5 * 0.001, 20, 192, 20, 11},
  };
  for (const Case& c : cases) {
    const int w = solar_grid::columnsFor(c.cells, c.fewest, c.most);
    EXPECT_EQ(w, c.width) << c.cells;
    EXPECT_EQ(solar_grid::rowsFor(w), c.height) << c.cells;
  }
}

TEST(SolarGrid, CellDirectionsAndCoordinatesAreInverse) {
  for (int a = 0; a < rows; ++a) {
    for (int i = 0; i < columns; ++i) {
      const V d = solar_grid::cellDirection(i, a, columns, rows);
      EXPECT_NEAR(length(d), 1, 1e-15);
      const Coordinates c = solar_grid::coordinates(d, columns, rows);
      EXPECT_NEAR(c.row, a, 1e-9) << i << " " << a;
      // The poles have no longitude.
      if (a != 0 && a != rows - 1) {
        EXPECT_NEAR(c.column, i, 1e-9) << i << " " << a;
      }
    }
  }
  // Rows crowd at the terminator: the steps there are finer than near the poles.
  const auto latitude = [](int a) { return std::asin(solar_grid::cellDirection(0, a, columns, rows).y); };
  const int middle = rows / 2;
  EXPECT_EQ(latitude(middle), 0);
  EXPECT_LT(latitude(middle + 1) - latitude(middle), latitude(rows - 2) - latitude(rows - 3));
  // A sun component past 1 is clamped rather than turned into NaN.
  EXPECT_EQ(solar_grid::coordinates({0, 1 + 1e-12, 0}, columns, rows).row, rows - 1);
}

TEST(SolarGridReconstruct, AConstantTableGivesTheConstantEverywhere) {
  const V constant{0.3, 1.7, 2.5};
  const std::vector<V> table = tableOf(2, [&](int, int, int) { return constant; });
  for (double row = 0; row <= rows - 1; row += 0.125) {
    for (double column = -0.5; column <= columns + 0.5; column += 0.375) {
      const V v = reconstruct(table, columns, rows, {column, row}, 1);
      EXPECT_NEAR(v.x, constant.x, 1e-15);
      EXPECT_NEAR(v.y, constant.y, 1e-15);
      EXPECT_NEAR(v.z, constant.z, 1e-15);
    }
  }
}

// The quadratic B-spline reproduces a linear function exactly away from the
// poles and the wrap, so a table of row numbers reads back the row
// coordinate, and one of column numbers the column coordinate; the layer
// argument selects its own layer.
TEST(SolarGridReconstruct, ReadsLinearTablesBackInTheRightLayer) {
  const std::vector<V> table =
      tableOf(3, [](int i, int a, int j) { return V{double(a), double(i), double(j)}; });
  for (double row = 1.5; row <= rows - 2.5; row += 0.3) {
    for (double column = 1.5; column <= columns - 2.5; column += 0.7) {
      const V v = reconstruct(table, columns, rows, {column, row}, 2);
      EXPECT_NEAR(v.x, row, 1e-12);
      EXPECT_NEAR(v.y, column, 1e-12);
      EXPECT_NEAR(v.z, 2, 1e-14);
    }
  }
}

TEST(SolarGridReconstruct, PoleRowsReadTheirOneValueAndBlendIntoItSmoothly) {
  // Entries of a pole row hold column-dependent junk except column 0, to show
  // which one the pole reads.
  const std::vector<V> table = tableOf(1, [](int i, int a, int) {
    if (a == 0) return V{-1.0 - i, 0, 0};
    if (a == rows - 1) return V{5.0 + i, 0, 0};
    return V{1, 0, 0};
  });
  const V antiSolar = reconstruct(table, columns, rows,
                                  solar_grid::coordinates({0, -1, 0}, columns, rows), 0);
  const V subSolar = reconstruct(table, columns, rows,
                                 solar_grid::coordinates({0, 1, 0}, columns, rows), 0);
  EXPECT_EQ(antiSolar.x, -1);
  EXPECT_EQ(subSolar.x, 5);
  for (const double column : {0.0, 7.3, 19.9}) {
    EXPECT_EQ(reconstruct(table, columns, rows, {column, 0}, 0).x, -1);
    EXPECT_EQ(reconstruct(table, columns, rows, {column, rows - 1.0}, 0).x, 5);
  }
  // Approaching the pole the value moves continuously onto the pole value.
  double previous = reconstruct(table, columns, rows, {3, rows - 1.5}, 0).x;
  for (double s = 0.49; s > 0; s -= 0.01) {
    const double v = reconstruct(table, columns, rows, {3, rows - 1 - s}, 0).x;
    EXPECT_LT(std::fabs(v - previous), 0.25) << s;
    previous = v;
  }
  EXPECT_NEAR(previous, 5, 0.01);
}

TEST(SolarGridReconstruct, ColumnsWrapAcrossTheSeam) {
  const std::vector<V> table =
      tableOf(1, [](int i, int a, int) { return V{std::sin(i * 0.9) + a, std::cos(i * 1.7), 0}; });
  for (const double offset : {0.0, 0.1, 0.25, 0.45}) {
    const double row = 4.3;
    const V low = reconstruct(table, columns, rows, {offset, row}, 0);
    const V high = reconstruct(table, columns, rows, {columns + offset, row}, 0);
    EXPECT_NEAR(low.x, high.x, 1e-13) << offset;
    EXPECT_NEAR(low.y, high.y, 1e-13) << offset;
  }
  // Just either side of the seam the value changes only a little.
  const V west = reconstruct(table, columns, rows, {columns - 0.01, 4.3}, 0);
  const V east = reconstruct(table, columns, rows, {0.01, 4.3}, 0);
  EXPECT_NEAR(west.x, east.x, 0.05);
  EXPECT_NEAR(west.y, east.y, 0.05);
}

}  // namespace
}  // namespace planets
