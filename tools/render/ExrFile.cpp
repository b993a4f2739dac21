/*
 * Writes an image as four float channels, multiplying colour by alpha first if that has not been
 * done, and turns errors into one that names the file.
 */
#include "tools/render/ExrFile.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>

#include <exception>
#include <stdexcept>

namespace rendertool {

void writeExr(const std::string& path, const RgbaImage& image) {
  // A copy, so the caller's image keeps its unpremultiplied colour.
  RgbaImage stored = image;
  if (!stored.premultiplied) {
    for (std::size_t p = 0; p < stored.pixels.size(); p += 4)
      for (std::size_t c = 0; c < 3; ++c) stored.pixels[p + c] *= stored.pixels[p + 3];
  }
  try {
    Imf::Header header(image.width, image.height);
    const char* const names[] = {"R", "G", "B", "A"};
    Imf::FrameBuffer frame;
    for (std::size_t c = 0; c < 4; ++c) {
      header.channels().insert(names[c], Imf::Channel(Imf::FLOAT));
      // The pixels are interleaved, so each channel starts c floats in, steps 16 bytes per pixel
      // and 16 * width bytes per row.
      frame.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(stored.pixels.data() + c),
                                        sizeof(float) * 4, sizeof(float) * 4 * std::size_t(image.width)));
    }
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(frame);
    file.writePixels(image.height);
  } catch (const std::exception& error) {
    throw std::runtime_error("cannot write " + path + ": " + error.what());
  }
}

}  // namespace rendertool
