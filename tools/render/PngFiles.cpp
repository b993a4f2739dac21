#include "tools/render/PngFiles.h"

#include "tools/render/DisplayEncoding.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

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

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

constexpr std::size_t signatureBytes = 8;

// The file opened past its PNG signature, or a refusal that says why it is
// not a PNG: a folder, missing, empty, another kind of file.
File openPng(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error))
    throw std::runtime_error("cannot read " + path + ": it is a folder, not a PNG file");
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  png_byte signature[signatureBytes];
  const std::size_t read = std::fread(signature, 1, signatureBytes, file.get());
  if (read == 0) throw std::runtime_error("cannot read " + path + ": the file is empty, not a PNG file");
  if (read < signatureBytes || png_sig_cmp(signature, 0, signatureBytes) != 0)
    throw std::runtime_error("cannot read " + path + ": it is not a PNG file");
  return file;
}

// The samples as stored, palette and grey expanded to RGB(A), 8 or 16 bits,
// with what the file says of their transfer.
struct RawPng {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int depth = 8;
  int channels = 3;
  bool hasAlpha = false;
  double gamma = 0;  // the gAMA chunk's value, 0 when the samples are sRGB encoded
  std::vector<png_byte> samples;
  std::vector<png_bytep> rows;
  char message[256] = "";
};

void failed(png_structp png, png_const_charp message) {
  auto* raw = static_cast<RawPng*>(png_get_error_ptr(png));
  std::snprintf(raw->message, sizeof raw->message, "%s", message);
  png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// libpng leaves this function by longjmp on a broken file, so nothing in its
// frame needs destroying: everything lives in `raw` and the caller's guard.
bool decode(png_structp png, png_infop info, std::FILE* file, RawPng& raw) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_sig_bytes(png, static_cast<int>(signatureBytes));
  png_read_info(png, info);
  raw.width = png_get_image_width(png, info);
  raw.height = png_get_image_height(png, info);
  if (std::uint64_t(raw.width) * raw.height > std::uint64_t(maxPixels)) {
    std::snprintf(raw.message, sizeof raw.message, "larger than the plug-in renders (at most %ld pixels)", maxPixels);
    return false;
  }
  raw.hasAlpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
  // A PNG says sRGB with its sRGB chunk, another power law with gAMA, and
  // nothing when it is sRGB encoded; the same at every bit depth.
  double gamma = 0;
  if (!png_get_valid(png, info, PNG_INFO_sRGB) && png_get_gAMA(png, info, &gamma)) raw.gamma = gamma;
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  raw.depth = png_get_bit_depth(png, info);
  raw.channels = png_get_channels(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  raw.samples.resize(rowBytes * raw.height);
  raw.rows.resize(raw.height);
  for (png_uint_32 y = 0; y < raw.height; ++y) raw.rows[y] = raw.samples.data() + rowBytes * y;
  png_read_image(png, raw.rows.data());
  return true;
}

// Owns libpng's read structures, so every path frees them.
struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  explicit PngReader(RawPng& raw) {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &raw, failed, ignoreWarning);
    if (png) info = png_create_info_struct(png);
    if (!png || !info) throw std::bad_alloc();
  }
  ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
};

// A stored colour sample, 0 to 1, as a display value: sRGB samples are one
// already; a gAMA file's are decoded by its power law and given the sRGB
// curve. A gamma within 5% of sRGB's 1/2.2 counts as sRGB, as libpng has it.
double displayValue(double sample, double gamma) {
  constexpr double srgbGamma = 1 / 2.2;
  if (gamma <= 0 || std::fabs(gamma / srgbGamma - 1) <= 0.05) return sample;
  constexpr int linearRec709 = 2;
  return toDisplay(std::pow(sample, 1 / gamma), linearRec709);
}

}  // namespace

Background readPng(const std::string& path, int encoding) {
  checkEncoding(encoding);
  const File file = openPng(path);
  RawPng raw;
  {
    PngReader reader(raw);
    if (!decode(reader.png, reader.info, file.get(), raw))
      throw std::runtime_error("cannot read " + path + ": " + raw.message);
  }
  Background background;
  background.hasAlpha = raw.hasAlpha;
  RgbaImage& image = background.image;
  image.width = static_cast<int>(raw.width);
  image.height = static_cast<int>(raw.height);
  image.pixels.resize(std::size_t(raw.width) * raw.height * 4);
  const double top = raw.depth == 16 ? 65535.0 : 255.0;
  const std::size_t bytes = raw.depth == 16 ? 2 : 1;
  for (std::size_t p = 0; p < std::size_t(raw.width) * raw.height; ++p) {
    const png_byte* sample = raw.samples.data() + p * std::size_t(raw.channels) * bytes;
    float* pixel = image.pixels.data() + p * 4;
    pixel[3] = 1;
    for (int c = 0; c < raw.channels; ++c, sample += bytes) {
      // 16-bit samples are stored big-endian.
      const double value = (bytes == 2 ? sample[0] * 256 + sample[1] : sample[0]) / top;
      pixel[c] = static_cast<float>(c == 3 ? value : fromDisplay(displayValue(value, raw.gamma), encoding));
    }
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
