// The files the tool writes: display conversion from each timeline
// encoding, straight alpha and row order in PNG, premultiplied floats in EXR.

#include "tools/render/DisplayEncoding.h"
#include "tools/render/ExrFile.h"
#include "tools/render/PngFiles.h"

#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using rendertool::fromDisplay;
using rendertool::RgbaImage;
using rendertool::toDisplay;

// The process id in the directory name keeps test runs at the same time apart. The directory is
// made on first use and later calls find it there; the file itself is left for the caller to
// create.
std::filesystem::path scratch(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() / ("orrelux-tool-files-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return dir / name;
}

// Light of 0.18 goes through the sRGB curve as 1.055 * 0.18^(1/2.4) - 0.055 = 0.46136, and the log
// timelines must reach the same figure from their own code values. The tolerance allows for the
// rounded table: at the joint, 12.92 * 0.0031308 = 0.04044994 is 1.1e-6 above the entry.
TEST(DisplayEncoding, KnownValuesOfEachTimeline) {
  const struct {
    int encoding;
    double timeline;
    double display;
  } cases[] = {
      {0, 0.5, 0.5},                    // Rec.709 gamma 2.4: display encoded already
      {1, 0.73, 0.73},                  // sRGB
      {2, 0.0031308, 0.04044884},       // linear: the sRGB curve's joint
      {2, 1.0, 1.0},
      {2, 0.18, 0.46135612950044164},
      {5, 0.18, 0.46135612950044164},   // ACEScg: curve only, no gamut change
      {6, -0.5, 0.0},                   // negative light shows as black
      {3, 0.336043, 0.46135612950044164},   // DaVinci Intermediate of 0.18
      {4, 0.4135884, 0.46135612950044164},  // ACEScct of 0.18
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    EXPECT_NEAR(toDisplay(c.timeline, c.encoding), c.display, 2e-6);
  }
}

// Goes from display to timeline and back for encodings 0 to 6 and all 256 byte values. The error
// allowed, 1e-9, is far below half a byte step (about 0.002), so no byte can round to its
// neighbour.
TEST(DisplayEncoding, BackgroundsComeBackToTheirBytes) {
  for (int encoding = 0; encoding <= 6; ++encoding)
    for (int byte = 0; byte <= 255; ++byte) {
      const double display = byte / 255.0;
      EXPECT_NEAR(toDisplay(fromDisplay(display, encoding), encoding), display, 1e-9)
          << "encoding " << encoding << " byte " << byte;
    }
}

// 7 and -1 lie just past the two ends of the valid range 0 to 6.
TEST(DisplayEncoding, UnknownTimelineIsRefused) {
  EXPECT_THROW(toDisplay(0.5, 7), std::invalid_argument);
  EXPECT_THROW(fromDisplay(0.5, -1), std::invalid_argument);
}

// Two columns, two rows: the top row half-covered, the bottom row out of
// range and opaque beside transparent, so row order, clamping and alpha all
// show.
RgbaImage smallImage(bool premultiplied) {
  RgbaImage image;
  image.width = 2;
  image.height = 2;
  image.premultiplied = premultiplied;
  // Four floats a pixel, R, G, B, A, with the top row first. The third pixel holds 2.0 and -1.0
  // and is opaque, the fourth is all zero.
  image.pixels = {0.8f, 0.0f, 0.2f, 0.5f, 1.0f, 0.4f, 0.0f, 0.5f, 2.0f, -1.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  // Scales the colour and leaves the alpha at p + 3 alone: 0.8 at alpha 0.5 becomes 0.4.
  if (premultiplied)
    for (std::size_t p = 0; p < image.pixels.size(); p += 4)
      for (std::size_t c = 0; c < 3; ++c) image.pixels[p + c] *= image.pixels[p + 3];
  return image;
}

// Both forms of the image must give the same file, so the writer has to divide premultiplied
// colour by its alpha. Encoding 0 on both sides keeps curves out of the result.
TEST(PngFiles, StraightAlphaTopRowFirst) {
  for (const bool premultiplied : {false, true}) {
    SCOPED_TRACE(premultiplied);
    const std::string path = scratch(premultiplied ? "pre.png" : "straight.png").string();
    rendertool::writePng(path, smallImage(premultiplied), 0);
    const rendertool::Background read = rendertool::readPng(path, 0);
    ASSERT_EQ(read.image.width, 2);
    ASSERT_EQ(read.image.height, 2);
    EXPECT_TRUE(read.hasAlpha);
    // 0.8 * 255 = 204, and 0.5 * 255 = 127.5 rounds up to 128. In the third pixel 2.0 clamps to
    // 255 and -1.0 to 0.
    const std::vector<float> expected = {204, 0, 51, 128, 255, 102, 0, 128, 255, 0, 128, 255, 0, 0, 0, 0};
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_FLOAT_EQ(read.image.pixels[i] * 255.0f, expected[i]) << "value " << i;
  }
}

TEST(PngFiles, LinearTimelineGetsTheSrgbCurveBothWays) {
  RgbaImage image;
  image.width = 1;
  image.height = 1;
  // With alpha 1, straight and premultiplied colour are the same, so only the curve can change
  // these values.
  image.pixels = {0.18f, 1.0f, 0.0f, 1.0f};
  const std::string path = scratch("linear.png").string();
  rendertool::writePng(path, image, 2);
  const rendertool::Background asDisplay = rendertool::readPng(path, 0);
  EXPECT_FLOAT_EQ(asDisplay.image.pixels[0] * 255.0f, 118.0f);  // 0.4614 of 255
  EXPECT_FLOAT_EQ(asDisplay.image.pixels[1] * 255.0f, 255.0f);
  const rendertool::Background asLinear = rendertool::readPng(path, 2);
  // Byte 118 reads back as about 0.1812 in linear light; the tolerance covers that loss to 8 bits.
  EXPECT_NEAR(asLinear.image.pixels[0], 0.18, 0.002);
}

TEST(PngFiles, MissingFileIsNamed) {
  try {
    rendertool::readPng(scratch("absent.png").string(), 0);
    // Reached only when nothing was thrown. An exception of another type passes the handler below
    // and fails the test too.
    ADD_FAILURE() << "read a file that is not there";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("absent.png"), std::string::npos) << error.what();
  }
}

// Reads the file with OpenEXR itself, so the writer is checked against an independent reader.
TEST(ExrFile, FloatsPremultipliedTopRowFirst) {
  for (const bool premultiplied : {false, true}) {
    SCOPED_TRACE(premultiplied);
    const std::string path = scratch(premultiplied ? "pre.exr" : "straight.exr").string();
    rendertool::writeExr(path, smallImage(premultiplied));

    Imf::InputFile file(path.c_str());
    // The data window includes its last column and row, hence the + 1 in both sizes.
    const auto window = file.header().dataWindow();
    ASSERT_EQ(window.max.x - window.min.x + 1, 2);
    ASSERT_EQ(window.max.y - window.min.y + 1, 2);
    std::vector<float> pixels(16);
    Imf::FrameBuffer frame;
    const char* const names[] = {"R", "G", "B", "A"};
    // Interleaves the channels: 16 bytes lead to the next pixel and 32 to the next row, so sample
    // (x, y) of channel c lands at float c + 4x + 8y. This counts on a data window that starts at
    // 0, 0.
    for (std::size_t c = 0; c < 4; ++c)
      frame.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(pixels.data() + c), 16, 32));
    file.setFrameBuffer(frame);
    file.readPixels(window.min.y, window.max.y);
    // The premultiplied floats are expected from either input, with 2.0 and -1.0 unclamped.
    const std::vector<float> expected = smallImage(true).pixels;
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(pixels[i], expected[i]) << "value " << i;
  }
}

}  // namespace
