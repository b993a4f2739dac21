// The files the tool writes and reads: display conversion from each
// timeline encoding, straight alpha and row order in PNG, backgrounds of
// either bit depth with or without colour chunks, premultiplied floats and
// the primaries of the timeline in EXR.

#include "tools/render/DisplayEncoding.h"
#include "tools/render/ExrFile.h"
#include "tools/render/PngFiles.h"
#include "tests/tool/TestPng.h"

#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStandardAttributes.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using rendertool::fromDisplay;
using rendertool::RgbaImage;
using rendertool::toDisplay;

// Checks the display conversion alone first, then writes small images with the tool's own writers
// and reads them back, PNG through readPng and EXR through OpenEXR, against numbers worked out by
// hand. The integer passed around is the timeline encoding, 0 to 6: 0 leaves display values alone,
// so reading with it shows the stored bytes, and 2 is linear light under the sRGB curve. Paths
// come from scratch, which makes one folder per process; tests share it, so a reused name has to
// be written again before it is read.
std::filesystem::path scratch(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() / ("orrelux-tool-files-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return dir / name;
}

// The four rows ending at 0.46135612950044164 hold the same light, 0.18, in four encodings. Each
// has to be brought to linear and then through the sRGB curve: 1.055 * 0.18^(1/2.4) - 0.055 =
// 0.461356.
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
    // Wide enough for either piece of the sRGB curve at its joint: the straight piece gives
    // 0.0031308 * 12.92 = 0.0404499, about 1e-6 from the value in the table.
    EXPECT_NEAR(toDisplay(c.timeline, c.encoding), c.display, 2e-6);
  }
}

TEST(DisplayEncoding, BackgroundsComeBackToTheirBytes) {
  for (int encoding = 0; encoding <= 6; ++encoding)
    for (int byte = 0; byte <= 255; ++byte) {
      const double display = byte / 255.0;
      // Far finer than a byte's step of 1/255, so this conversion by itself cannot move a
      // background to a neighbouring byte.
      EXPECT_NEAR(toDisplay(fromDisplay(display, encoding), encoding), display, 1e-9)
          << "encoding " << encoding << " byte " << byte;
    }
}

TEST(DisplayEncoding, UnknownTimelineIsRefused) {
  // 7 and -1 lie just outside the valid range, one beyond each end.
  EXPECT_THROW(toDisplay(0.5, 7), std::invalid_argument);
  EXPECT_THROW(fromDisplay(0.5, -1), std::invalid_argument);
}

// Two columns, two rows: the top row half-covered, the bottom row out of
// range and opaque beside transparent, so row order, clamping and alpha all
// show.
RgbaImage smallImage(bool premultiplied) {
  // Four floats a pixel, top row first. Both variants describe the same picture: the flag tells
  // the writer whether colours are already multiplied by alpha, and the loop makes the values
  // agree with it.
  RgbaImage image;
  image.width = 2;
  image.height = 2;
  image.premultiplied = premultiplied;
  image.pixels = {0.8f, 0.0f, 0.2f, 0.5f, 1.0f, 0.4f, 0.0f, 0.5f, 2.0f, -1.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  // The first pixel's red goes from 0.8 to 0.4 at alpha 0.5. The opaque pixel keeps 2.0 and -1.0.
  if (premultiplied)
    for (std::size_t p = 0; p < image.pixels.size(); p += 4)
      for (std::size_t c = 0; c < 3; ++c) image.pixels[p + c] *= image.pixels[p + 3];
  return image;
}

TEST(PngFiles, StraightAlphaTopRowFirst) {
  for (const bool premultiplied : {false, true}) {
    SCOPED_TRACE(premultiplied);
    const std::string path = scratch(premultiplied ? "pre.png" : "straight.png").string();
    rendertool::writePng(path, smallImage(premultiplied), 0);
    const rendertool::Background read = rendertool::readPng(path, 0);
    ASSERT_EQ(read.image.width, 2);
    ASSERT_EQ(read.image.height, 2);
    EXPECT_TRUE(read.hasAlpha);
    // 0.8 * 255 is 204 and 0.5 * 255 rounds up to 128; 2.0 and -1.0 are clamped to 255 and 0. The
    // premultiplied input has to be divided by alpha first, 0.4 / 0.5 = 0.8, to reach the same
    // bytes.
    const std::vector<float> expected = {204, 0, 51, 128, 255, 102, 0, 128, 255, 0, 128, 255, 0, 0, 0, 0};
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_FLOAT_EQ(read.image.pixels[i] * 255.0f, expected[i]) << "value " << i;
  }
}

TEST(PngFiles, LinearTimelineGetsTheSrgbCurveBothWays) {
  RgbaImage image;
  image.width = 1;
  image.height = 1;
  image.pixels = {0.18f, 1.0f, 0.0f, 1.0f};
  const std::string path = scratch("linear.png").string();
  rendertool::writePng(path, image, 2);
  // Written as linear but read as display encoded, so no curve is undone and the stored byte
  // itself shows.
  const rendertool::Background asDisplay = rendertool::readPng(path, 0);
  EXPECT_FLOAT_EQ(asDisplay.image.pixels[0] * 255.0f, 118.0f);  // 0.4614 of 255
  EXPECT_FLOAT_EQ(asDisplay.image.pixels[1] * 255.0f, 255.0f);
  const rendertool::Background asLinear = rendertool::readPng(path, 2);
  // The byte 118 decodes to about 0.1812, not 0.18. Rounding to a byte costs up to about 0.0016
  // here, hence the tolerance.
  EXPECT_NEAR(asLinear.image.pixels[0], 0.18, 0.002);
}

// What a linear timeline receives from one stored sample: the value with
// the sRGB curve removed, or with the file's own power law removed.
double srgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

TEST(PngFiles, EveryBitDepthIsReadWithTheSameTransfer) {
  using testpng::ColourChunk;
  const struct {
    const char* what;
    int depth;
    int colourType;
    // Raw sample values as stored in the file, 0 to 255 or 0 to 65535, for a single pixel.
    std::vector<unsigned> samples;
    ColourChunk chunk;
    // The number the gAMA chunk holds. Samples are raised to its inverse, so 0.5 means squaring
    // and 0x8000 becomes about 0.25. It is 0 in the rows without that chunk.
    double gamma;
    std::vector<double> linear;  // r, g, b, a under the Linear Rec.709 timeline
  } cases[] = {
      {"8-bit grey", 8, PNG_COLOR_TYPE_GRAY, {128}, ColourChunk::None, 0,
       {srgbToLinear(128 / 255.0), srgbToLinear(128 / 255.0), srgbToLinear(128 / 255.0), 1}},
      // 0x8000 is 0.5, not the 8-bit step next to it: the precision is kept.
      {"16-bit grey", 16, PNG_COLOR_TYPE_GRAY, {0x8000}, ColourChunk::None, 0,
       {srgbToLinear(0x8000 / 65535.0), srgbToLinear(0x8000 / 65535.0), srgbToLinear(0x8000 / 65535.0), 1}},
      {"16-bit RGBA", 16, PNG_COLOR_TYPE_RGB_ALPHA, {0x1234, 0xffff, 0, 0x4000}, ColourChunk::None, 0,
       {srgbToLinear(0x1234 / 65535.0), 1, 0, 0x4000 / 65535.0}},
      {"16-bit sRGB chunk", 16, PNG_COLOR_TYPE_RGB, {0x8000, 0x2000, 0xc000}, ColourChunk::Srgb, 0,
       {srgbToLinear(0x8000 / 65535.0), srgbToLinear(0x2000 / 65535.0), srgbToLinear(0xc000 / 65535.0), 1}},
      // A linear file's samples reach a linear timeline as they are, at either depth.
      {"16-bit gAMA 1", 16, PNG_COLOR_TYPE_GRAY, {0x8000}, ColourChunk::Gamma, 1.0,
       {0x8000 / 65535.0, 0x8000 / 65535.0, 0x8000 / 65535.0, 1}},
      {"8-bit gAMA 1", 8, PNG_COLOR_TYPE_RGB, {128, 64, 255}, ColourChunk::Gamma, 1.0, {128 / 255.0, 64 / 255.0, 1, 1}},
      {"16-bit gAMA 1/2", 16, PNG_COLOR_TYPE_GRAY_ALPHA, {0x8000, 0xffff}, ColourChunk::Gamma, 0.5,
       {std::pow(0x8000 / 65535.0, 2), std::pow(0x8000 / 65535.0, 2), std::pow(0x8000 / 65535.0, 2), 1}},
      // sRGB's own gAMA value is the sRGB curve.
      {"16-bit gAMA 1/2.2", 16, PNG_COLOR_TYPE_GRAY, {0x8000}, ColourChunk::Gamma, 0.45455,
       {srgbToLinear(0x8000 / 65535.0), srgbToLinear(0x8000 / 65535.0), srgbToLinear(0x8000 / 65535.0), 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = scratch("depth.png").string();
    ASSERT_TRUE(testpng::write(path, {1, 1, c.depth, c.colourType, c.samples, c.chunk, c.gamma}));
    const rendertool::Background read = rendertool::readPng(path, 2);
    ASSERT_EQ(read.image.pixels.size(), 4u);
    // Follows from the colour type alone. Files without an alpha channel still read as four
    // values, with alpha 1.
    EXPECT_EQ(read.hasAlpha, (c.colourType & PNG_COLOR_MASK_ALPHA) != 0);
    // Reducing 16-bit samples to 8 bits would turn 0x8000 into 128/255 and shift the linear value
    // by about 0.002, a thousand times this tolerance.
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(read.image.pixels[k], c.linear[k], 2e-6) << "channel " << k;
  }
}

TEST(PngFiles, UnreadableFileIsNamedWithTheReason) {
  const auto dir = scratch("unreadable");
  // Also makes the "unreadable" folder itself, since scratch creates only the folder above it.
  std::filesystem::create_directories(dir / "folder.png");
  std::ofstream(dir / "empty.png").close();
  std::ofstream(dir / "text.png") << "not an image at all";
  // A PNG signature and then nothing of the image.
  std::ofstream(dir / "cut.png", std::ios::binary) << "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR";
  // The stream stops at the first zero byte of its text, so cut.png holds just the eight signature
  // bytes. It gets past a check of the signature, and its row asks for no particular reason.
  const struct {
    const char* file;
    const char* reason;
  } cases[] = {
      {"absent.png", "No such file or directory"},
      {"folder.png", "it is a folder, not a PNG file"},
      {"empty.png", "the file is empty, not a PNG file"},
      {"text.png", "it is not a PNG file"},
      {"cut.png", "cannot read"},
  };
  for (const auto& c : cases) {
    const std::string path = (dir / c.file).string();
    try {
      rendertool::readPng(path, 0);
      // Reached only when readPng returns normally. An exception of another type is not caught
      // here and fails the test too.
      ADD_FAILURE() << "read " << c.file;
    } catch (const std::runtime_error& error) {
      EXPECT_THAT(error.what(), testing::HasSubstr("cannot read " + path + ": "));
      EXPECT_THAT(error.what(), testing::HasSubstr(c.reason));
    }
  }
}

TEST(ExrFile, FloatsPremultipliedTopRowFirst) {
  for (const bool premultiplied : {false, true}) {
    SCOPED_TRACE(premultiplied);
    const std::string path = scratch(premultiplied ? "pre.exr" : "straight.exr").string();
    rendertool::writeExr(path, smallImage(premultiplied), 2);

    Imf::InputFile file(path.c_str());
    const auto window = file.header().dataWindow();
    ASSERT_EQ(window.max.x - window.min.x + 1, 2);
    ASSERT_EQ(window.max.y - window.min.y + 1, 2);
    std::vector<float> pixels(16);
    Imf::FrameBuffer frame;
    const char* const names[] = {"R", "G", "B", "A"};
    // The channels are interleaved in one buffer: each starts c floats in, the next pixel is 16
    // bytes on (four floats) and the next row 32 bytes on (two pixels).
    for (std::size_t c = 0; c < 4; ++c)
      frame.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(pixels.data() + c), 16, 32));
    file.setFrameBuffer(frame);
    file.readPixels(window.min.y, window.max.y);
    // The premultiplied values are expected for both inputs, so the straight one has to be
    // multiplied while writing. Nothing is clamped: 2.0 and -1.0 must come back as they went in.
    const std::vector<float> expected = smallImage(true).pixels;
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(pixels[i], expected[i]) << "value " << i;
  }
}

// CIE x and y of each primary and of the white point.
struct Primaries {
  float red[2], green[2], blue[2], white[2];
};

TEST(ExrFile, ChromaticitiesNameTheTimelinePrimaries) {
  const Primaries rec709{{0.64f, 0.33f}, {0.30f, 0.60f}, {0.15f, 0.06f}, {0.3127f, 0.3290f}};
  // The negative y of blue is meant: this gamut's blue primary lies outside the visible colours.
  const Primaries daVinci{{0.8f, 0.313f}, {0.1682f, 0.9877f}, {0.079f, -0.1155f}, {0.3127f, 0.3290f}};
  const Primaries ap1{{0.713f, 0.293f}, {0.165f, 0.830f}, {0.128f, 0.044f}, {0.32168f, 0.33767f}};
  const Primaries rec2020{{0.708f, 0.292f}, {0.170f, 0.797f}, {0.131f, 0.046f}, {0.3127f, 0.3290f}};
  // Indexed by encoding: 0 to 2 share Rec.709, 3 is DaVinci, 4 and 5 share AP1, 6 is Rec.2020. A
  // new encoding needs an entry here as well as a higher loop bound.
  const Primaries* expected[] = {&rec709, &rec709, &rec709, &daVinci, &ap1, &ap1, &rec2020};
  for (int encoding = 0; encoding <= 6; ++encoding) {
    SCOPED_TRACE(encoding);
    const std::string path = scratch("primaries.exr").string();
    rendertool::writeExr(path, smallImage(false), encoding);
    Imf::InputFile file(path.c_str());
    ASSERT_TRUE(Imf::hasChromaticities(file.header()));
    const Imf::Chromaticities& read = Imf::chromaticities(file.header());
    const Primaries& want = *expected[encoding];
    const std::pair<const Imath::V2f*, const float*> points[] = {
        {&read.red, want.red}, {&read.green, want.green}, {&read.blue, want.blue}, {&read.white, want.white}};
    for (const auto& [got, xy] : points) {
      EXPECT_FLOAT_EQ(got->x, xy[0]);
      EXPECT_FLOAT_EQ(got->y, xy[1]);
    }
  }
  // An encoding without known primaries is refused, as toDisplay refuses it.
  EXPECT_THROW(rendertool::writeExr(scratch("none.exr").string(), smallImage(false), 7), std::invalid_argument);
}

}  // namespace
