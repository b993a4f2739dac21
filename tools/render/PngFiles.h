#pragma once

// 8-bit RGBA PNG files through libpng, converted between display values and
// the timeline encoding (tools/render/DisplayEncoding.h).

#include "tools/render/RgbaImage.h"

#include <string>

namespace rendertool {

struct Background {
  RgbaImage image;  // straight alpha, in the timeline encoding
  bool hasAlpha = false;
};

// Throws std::runtime_error naming the file when it cannot be read.
Background readPng(const std::string& path, int encoding);

// Colour clamped to 0..1 and quantised after the display conversion; alpha
// straight, as PNG stores it. Throws std::runtime_error naming the file.
void writePng(const std::string& path, const RgbaImage& image, int encoding);

}  // namespace rendertool
