#pragma once

// Render actions through the test host on a 32 x 18 frame: instances with
// chosen source and output images, recognisable pixel patterns, and the
// bookkeeping that shows every leased image went back to the host.

#include "tests/plugin/Fixture.h"

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace plugintest {

inline constexpr OfxRectI frameBox{0, 0, 32, 18};

inline testhost::ImageLayout imageLayout(OfxRectI bounds = frameBox, int components = 4,
                                     const char* premultiplication = kOfxImagePreMultiplied) {
  testhost::ImageLayout s;
  s.bounds = bounds;
  s.components = components;
  s.premultiplication = premultiplication;
  return s;
}

// The first `components` floats of a pixel as bits, so that comparisons tell
// -0 from +0 and see NaN payloads.
inline std::vector<std::uint32_t> bitsOf(const float* p, int components) {
  std::vector<std::uint32_t> bits;
  for (int c = 0; c < components; ++c) bits.push_back(std::bit_cast<std::uint32_t>(p[c]));
  return bits;
}

// Every pixel of the image different, with alpha inside (0, 1).
inline void fillPattern(testhost::Image& image) {
  const OfxRectI& b = image.layout().bounds;
  for (int y = b.y1; y < b.y2; ++y) {
    for (int x = b.x1; x < b.x2; ++x) {
      float* p = image.pixel(x, y);
      for (int c = 0; c < image.layout().components; ++c) {
        p[c] = 0.05f + 0.02f * static_cast<float>(x - b.x1) + 0.01f * static_cast<float>(y - b.y1) +
               0.1f * static_cast<float>(c);
      }
      if (image.layout().components == 4) p[3] = 0.25f + 0.02f * static_cast<float>((x + y) % 16);
    }
  }
}

// A value no render writes: the host's own output pixels, which must survive
// a failed or cancelled render and everything outside the window.
inline constexpr float untouched = -12345.0f;

class RenderTest : public PluginTest {
 protected:
  // A created instance with the given images; in the general context the
  // mask clip stays unconnected until a test gives it an image. The source
  // carries a pattern, the output the untouched marker. Several instances
  // share one host, each with a fresh call log and no faults.
  testhost::Instance& prepared(const testhost::ImageLayout& source = imageLayout(),
                               const testhost::ImageLayout& output = imageLayout(),
                               const std::string& context = filter) {
    if (!described_) {
      loadAndDescribe();
      EXPECT_EQ(host.describeInContext(filter), kOfxStatOK);
      EXPECT_EQ(host.describeInContext(general), kOfxStatOK);
      described_ = true;
    }
    host.session().clearFaults();
    testhost::Instance& effect = host.instantiate(context);
    fillPattern(effect.clip("Source").setImage(source));
    testhost::Image& out = effect.clip("Output").setImage(output);
    out.fill(std::vector<float>(static_cast<std::size_t>(output.components), untouched));
    EXPECT_EQ(effect.create(), kOfxStatOK);
    host.session().clearCalls();
    return effect;
  }

  testhost::Image& image(testhost::Instance& effect, const char* clip) { return *effect.clip(clip).image(); }

  bool outputUntouched(testhost::Instance& effect) {
    testhost::Image& out = image(effect, "Output");
    const OfxRectI& b = out.layout().bounds;
    for (int y = b.y1; y < b.y2; ++y)
      for (int x = b.x1; x < b.x2; ++x)
        for (int c = 0; c < out.layout().components; ++c)
          if (std::bit_cast<std::uint32_t>(out.pixel(x, y)[c]) != std::bit_cast<std::uint32_t>(untouched))
            return false;
    return true;
  }

  // Each image the host handed out came back once, and only once.
  void expectEveryImageReleased(const std::string& context = {}) {
    long fetched = 0;
    for (const testhost::Call& call : calls("clipGetImage")) fetched += call.status == kOfxStatOK;
    const std::vector<testhost::Call> releases = calls("clipReleaseImage");
    EXPECT_EQ(static_cast<long>(releases.size()), fetched) << context;
    for (const testhost::Call& call : releases) EXPECT_EQ(call.status, kOfxStatOK) << context;
    EXPECT_EQ(host.session().imagesOutstanding(), 0) << context;
  }

 private:
  bool described_ = false;
};

}  // namespace plugintest
