// The colour finish grades the pixel sums after rounding them to float. A
// compiler that reuses an unrounded double for some lanes of such a rounding
// changes graded pixels by an ulp here and there; these tests catch that,
// in the finish itself and in the smallest code of the same shape.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "render/Renderer.h"
#include "render/surface/ColorAdjust.h"
#include "tests/support/TestWorlds.h"

namespace planets {

// Defined in another file, so that the compiler must build the struct of
// doubles for a real call.
V keepTriple(V v);

namespace {

using test_support::bareWorld;
using test_support::frameOfSize;
using test_support::makeRenderer;

// Three doubles rounded to floats and passed on as doubles.
[[gnu::noinline]] V roundedTriple(double r, double g, double b) {
  const float fr = static_cast<float>(r);
  const float fg = static_cast<float>(g);
  const float fb = static_cast<float>(b);
  return keepTriple({fr, fg, fb});
}

TEST(FinishRounding, ARoundingToFloatSurvivesInEveryLane) {
  volatile double inputs[] = {0.1, 1.0 / 3, 2.0 / 3};
  const V out = roundedTriple(inputs[0], inputs[1], inputs[2]);
  EXPECT_EQ(out.x, static_cast<double>(static_cast<float>(inputs[0])));
  EXPECT_EQ(out.y, static_cast<double>(static_cast<float>(inputs[1])));
  EXPECT_EQ(out.z, static_cast<double>(static_cast<float>(inputs[2])));
}

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// With exposure 0, no veil and full opacity, the ungraded render of a pixel
// is its float-rounded sums; the graded render must be the grade of exactly
// those floats, rounded again, in every channel of every pixel.
TEST(FinishRounding, AGradedPixelIsTheGradeOfItsFloatSums) {
  const Frame frame = frameOfSize(48, 48);
  Settings plain = bareWorld(1);
  plain.radius = 20.0 / 48;
  plain.exposure = 0;
  plain.opacity = 1;
  Settings graded = plain;
  graded.renderSaturation = 137;
  graded.renderVibrance = 41;
  graded.renderGamut = 1;
  const auto sums = makeRenderer(plain, frame);
  const auto finished = makeRenderer(graded, frame);

  int lit = 0;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      const Pixel p = sums->pixel(x, y);
      const Pixel q = finished->pixel(x, y);
      const V g = adjustRenderedColor({p.r, p.g, p.b}, graded.renderSaturation, graded.renderVibrance, 1);
      const std::string at = std::to_string(x) + ", " + std::to_string(y);
      ASSERT_EQ(bits(q.r), bits(static_cast<float>(g.x))) << at;
      ASSERT_EQ(bits(q.g), bits(static_cast<float>(g.y))) << at;
      ASSERT_EQ(bits(q.b), bits(static_cast<float>(g.z))) << at;
      ASSERT_EQ(bits(q.a), bits(p.a)) << at;
      lit += p.r > 0 || p.g > 0 || p.b > 0;
    }
  }
  // The comparison means something only over a lit, coloured disc.
  EXPECT_GT(lit, 800);
}

}  // namespace
}  // namespace planets
