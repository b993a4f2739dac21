#pragma once

#include <limits>
#include <vector>

#include "render/Renderer.h"

namespace planets {

// The weather grid's width for a planet of radiusPixels canonical pixels:
// eight columns a pixel of radius (four in Draft, quality 0), from 128 to
// 4096, clamped in double so that a planet of any size is safe.
int weatherGridColumns(double radiusPixels, double quality);

// Bilinear look-up of all six fields of a weather grid of columns x rows
// cells (row-major, row 0 the south pole, the last row the north pole,
// column c at longitude (c/columns - 0.5)*360 degrees) at a direction of any
// length but zero. The double fields blend in double precision; the float
// fields take each difference in single precision and round each blend to
// single precision. Longitude wraps; the north pole reads the last row alone.
Renderer::CloudCell lookupWeather(const std::vector<Renderer::CloudCell>& grid, int columns,
                                  int rows, V d);

// Renderer::cloudLookup for one thread's run of look-ups that often repeat a
// direction (the layers of one column of the density volume): it remembers
// the last direction, once normalised, and its cell.
class WeatherLookup {
 public:
  explicit WeatherLookup(const Renderer& renderer)
      : grid_(renderer.cloudCellGrid.get()),
        columns_(renderer.cellColumns),
        rows_(renderer.cellRows) {}

  Renderer::CloudCell operator()(V d);

 private:
  const std::vector<Renderer::CloudCell>* grid_;
  int columns_;
  int rows_;
  V last_{std::numeric_limits<double>::quiet_NaN(), 0, 0};
  Renderer::CloudCell cell_;
};

}  // namespace planets
