#pragma once

namespace planets {

// The density volume's width for a planet of radiusPixels canonical pixels:
// the power of two from 64 to 2048 that holds about six columns a pixel of
// radius (two in Draft, quality 0); chosen in double, so a planet of any
// size is safe. Its rows are (width >> 1) | 1.
int densityVolumeColumns(double radiusPixels, double quality);

// The density volume's layers: 14 in Draft, 28 in Fine, 40 in Final.
int densityVolumeLayers(double quality);

}  // namespace planets
