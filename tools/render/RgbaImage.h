#pragma once

#include <cstddef>
#include <vector>

namespace rendertool {

// The most pixels the plug-in renders in one image (4096x4096).
constexpr long maxPixels = 16777216;

// Float RGBA pixels in file order: the top row first, four floats a pixel.
struct RgbaImage {
  int width = 0;
  int height = 0;
  bool premultiplied = false;  // colour already multiplied by alpha
  std::vector<float> pixels;

  float* at(int x, int y) { return pixels.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4; }
  const float* at(int x, int y) const {
    return pixels.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
  }
};

}  // namespace rendertool
