#pragma once

// PNG files through libpng, converted between display values and the
// timeline encoding (tools/render/DisplayEncoding.h): any PNG is read, at 8
// or 16 bits, and written as 8-bit RGBA.

#include "tools/render/RgbaImage.h"

#include <string>

namespace rendertool {

struct Background {
  RgbaImage image;  // straight alpha, in the timeline encoding
  bool hasAlpha = false;
};

// Samples without colour chunks, or with the sRGB chunk, are display values
// at either bit depth; a gAMA chunk's power law is decoded first. 16-bit
// samples keep their precision up to the conversion. Throws
// std::runtime_error naming the file and saying why it cannot be read.
Background readPng(const std::string& path, int encoding);

// Colour clamped to 0..1 and quantised after the display conversion; alpha
// straight, as PNG stores it. Throws std::runtime_error naming the file.
void writePng(const std::string& path, const RgbaImage& image, int encoding);

}  // namespace rendertool
