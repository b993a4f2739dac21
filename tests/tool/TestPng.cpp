/*
 * Turns a list of samples into bytes and hands them to libpng row by row. The caller's samples are
 * packed first, then the file and libpng's two structs are opened, and encode does the calls that
 * can fail. Cleanup stays in the outer function, which control reaches again after a failure too.
 */
#include "tests/tool/TestPng.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace testpng {

namespace {

// libpng leaves by longjmp on failure, so this frame holds nothing to destroy.
bool encode(png_structp png, png_infop info, std::FILE* file, const Picture& picture, std::vector<png_bytep>& rows) {
  // An error in a later libpng call comes back to this point with a nonzero value, so it must
  // stand before those calls.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), picture.depth, picture.colourType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Colour chunks belong in the header, so they are set before png_write_info.
  if (picture.chunk == ColourChunk::Srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  if (picture.chunk == ColourChunk::Gamma) png_set_gAMA(png, info, picture.gamma);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool write(const std::string& path, const Picture& picture) {
  const std::size_t bytesPerSample = picture.depth == 16 ? 2 : 1;
  std::vector<png_byte> bytes;
  for (const unsigned sample : picture.samples) {
    if (bytesPerSample == 2) bytes.push_back(png_byte(sample >> 8));  // big-endian
    bytes.push_back(png_byte(sample & 0xff));
  }
  const std::size_t rowBytes = bytes.size() / std::size_t(picture.height);
  std::vector<png_bytep> rows;
  // Pointers into bytes, which must not grow from here on.
  for (int y = 0; y < picture.height; ++y) rows.push_back(bytes.data() + rowBytes * std::size_t(y));

  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    ADD_FAILURE() << "cannot create " << path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const bool written = info && encode(png, info, file, picture, rows);
  // Runs on failure as well; libpng accepts structs that were not created.
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  if (!written) ADD_FAILURE() << "libpng cannot write " << path;
  return written;
}

}  // namespace testpng
