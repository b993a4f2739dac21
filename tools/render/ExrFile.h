#pragma once

// 32-bit float RGBA OpenEXR files.

#include "tools/render/RgbaImage.h"

#include <string>

namespace rendertool {

// The image's values as they are, in the timeline encoding, with colour
// premultiplied by alpha as OpenEXR expects. Throws std::runtime_error
// naming the file when it cannot be written.
void writeExr(const std::string& path, const RgbaImage& image);

}  // namespace rendertool
