#pragma once

// 32-bit float RGBA OpenEXR files.

#include "tools/render/RgbaImage.h"

#include <string>

namespace rendertool {

// The image's values as they are, in the timeline encoding, with colour
// premultiplied by alpha as OpenEXR expects, and the chromaticities of the
// encoding's primaries (Rec.709, DaVinci Wide Gamut, ACES AP1 or Rec.2020).
// Throws std::invalid_argument for an unknown encoding (0 to 6) and
// std::runtime_error naming the file when it cannot be written.
void writeExr(const std::string& path, const RgbaImage& image, int encoding);

}  // namespace rendertool
