/*
 * Converts between 8-bit RGBA PNG files and float images, with libpng doing the file work. Reading
 * takes bytes to 0..1 values and passes colour through fromDisplay; writing divides out
 * premultiplication, passes colour through toDisplay and rounds to bytes. Alpha skips the display
 * conversion both ways. Both directions check the encoding before they touch pixels or files.
 */
#include "tools/render/PngFiles.h"

#include "tools/render/DisplayEncoding.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace rendertool {

namespace {

// Rounds to the nearest step, so 0.5 gives 127.5 and then 128. The negated test also sends NaN to
// 0, which a plain "value <= 0" would let through to lround.
std::uint8_t quantise(double value) {
  if (!(value > 0)) return 0;
  if (value >= 1) return 255;
  return static_cast<std::uint8_t>(std::lround(value * 255));
}

// Owns a libpng simplified-API image, so every path frees it.
struct PngImage {
  png_image image;
  PngImage() {
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
  }
  ~PngImage() { png_image_free(&image); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
};

}  // namespace

Background readPng(const std::string& path, int encoding) {
  checkEncoding(encoding);
  PngImage png;
  if (!png_image_begin_read_from_file(&png.image, path.c_str()))
    throw std::runtime_error("cannot read " + path + ": " + png.image.message);
  Background background;
  // Has to be read before the next line, which sets the alpha flag for every file by asking libpng
  // for four 8-bit channels.
  background.hasAlpha = (png.image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  png.image.format = PNG_FORMAT_RGBA;
  // Multiplied in 64 bits, as two 32-bit sides could wrap round to a small product. Checked before
  // the pixel buffers are allocated.
  if (std::uint64_t(png.image.width) * png.image.height > std::uint64_t(maxPixels))
    throw std::runtime_error(path + " is larger than the plug-in renders (at most " + std::to_string(maxPixels) +
                             " pixels)");
  const auto width = static_cast<int>(png.image.width);
  const auto height = static_cast<int>(png.image.height);
  std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(png.image));
  if (!png_image_finish_read(&png.image, nullptr, bytes.data(), 0, nullptr))
    throw std::runtime_error("cannot read " + path + ": " + png.image.message);

  RgbaImage& image = background.image;
  image.width = width;
  image.height = height;
  image.pixels.resize(std::size_t(width) * std::size_t(height) * 4);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const double value = bytes[i] / 255.0;
    image.pixels[i] = static_cast<float>(i % 4 == 3 ? value : fromDisplay(value, encoding));
  }
  return background;
}

void writePng(const std::string& path, const RgbaImage& image, int encoding) {
  checkEncoding(encoding);
  std::vector<std::uint8_t> bytes(std::size_t(image.width) * std::size_t(image.height) * 4);
  for (std::size_t p = 0; p < bytes.size(); p += 4) {
    const float* pixel = image.pixels.data() + p;
    const double alpha = std::clamp(static_cast<double>(pixel[3]), 0.0, 1.0);
    for (int c = 0; c < 3; ++c) {
      double value = pixel[c];
      // Division comes before the display curve, which is not linear. A fully transparent pixel
      // has no colour to recover and becomes black.
      if (image.premultiplied) value = alpha > 0 ? value / alpha : 0.0;
      bytes[p + std::size_t(c)] = quantise(toDisplay(value, encoding));
    }
    bytes[p + 3] = quantise(alpha);
  }
  PngImage png;
  png.image.width = static_cast<png_uint_32>(image.width);
  png.image.height = static_cast<png_uint_32>(image.height);
  png.image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&png.image, path.c_str(), 0, bytes.data(), 0, nullptr))
    throw std::runtime_error("cannot write " + path + ": " + png.image.message);
}

}  // namespace rendertool
