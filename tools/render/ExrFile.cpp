/*
 * Writes an image as four 32-bit float channels and tags the file with the primaries of its
 * encoding. Pixel values are not converted between encodings; the one change is the multiplication
 * by alpha, made on a copy so that the caller's image stays as it was.
 */
#include "tools/render/ExrFile.h"

#include "tools/render/DisplayEncoding.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>

#include <exception>
#include <stdexcept>

namespace rendertool {

namespace {

// The published CIE xy coordinates of each timeline's primaries and white.
Imf::Chromaticities primariesOf(int encoding) {
  using Imath::V2f;
  const V2f d65(0.3127f, 0.3290f);
  const Imf::Chromaticities rec709(V2f(0.64f, 0.33f), V2f(0.30f, 0.60f), V2f(0.15f, 0.06f), d65);
  const Imf::Chromaticities rec2020(V2f(0.708f, 0.292f), V2f(0.170f, 0.797f), V2f(0.131f, 0.046f), d65);
  const Imf::Chromaticities daVinciWideGamut(V2f(0.8000f, 0.3130f), V2f(0.1682f, 0.9877f),
                                             V2f(0.0790f, -0.1155f), d65);
  // ACES AP1 with the ACES white point.
  const Imf::Chromaticities ap1(V2f(0.713f, 0.293f), V2f(0.165f, 0.830f), V2f(0.128f, 0.044f),
                                V2f(0.32168f, 0.33767f));
  // Throws for an index outside 0 to 6, so the default below stands for 0, 1 and 2 only.
  checkEncoding(encoding);
  switch (encoding) {
    case 3: return daVinciWideGamut;
    case 4:
    case 5: return ap1;
    case 6: return rec2020;
    default: return rec709;
  }
}

}  // namespace

void writeExr(const std::string& path, const RgbaImage& image, int encoding) {
  // Looked up before the try block, so a bad encoding keeps its own exception type and no file is
  // touched.
  const Imf::Chromaticities primaries = primariesOf(encoding);
  RgbaImage stored = image;
  if (!stored.premultiplied) {
    // Colour 0.8 at alpha 0.5 is stored as 0.4; alpha itself is left alone.
    for (std::size_t p = 0; p < stored.pixels.size(); p += 4)
      for (std::size_t c = 0; c < 3; ++c) stored.pixels[p + c] *= stored.pixels[p + 3];
  }
  try {
    Imf::Header header(image.width, image.height);
    Imf::addChromaticities(header, primaries);
    const char* const names[] = {"R", "G", "B", "A"};
    Imf::FrameBuffer frame;
    for (std::size_t c = 0; c < 4; ++c) {
      header.channels().insert(names[c], Imf::Channel(Imf::FLOAT));
      // The channels are interleaved: each slice starts c floats in and steps 16 bytes per pixel.
      // At width 1920 a row is 30720 bytes. The slices point into stored, which must live until
      // writePixels returns.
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
