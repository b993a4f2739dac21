#pragma once

// PNG files of exactly the kind a test needs, written with libpng's own
// low-level calls: any bit depth, any colour type, with or without colour
// chunks. The tool's writer makes only 8-bit RGBA.

#include <string>
#include <vector>

namespace testpng {

enum class ColourChunk { None, Srgb, Gamma };

struct Picture {
  int width = 1;
  int height = 1;
  int depth = 8;       // 8 or 16
  int colourType = 0;  // PNG_COLOR_TYPE_GRAY, _RGB, _RGB_ALPHA, ...
  std::vector<unsigned> samples;  // row by row, every channel of every pixel
  ColourChunk chunk = ColourChunk::None;
  double gamma = 0;  // the gAMA value with ColourChunk::Gamma
};

// False (with a test failure) when libpng cannot write it.
bool write(const std::string& path, const Picture& picture);

}  // namespace testpng
