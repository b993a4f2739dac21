#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/Renderer.h"
#include "render/surface/ColorAdjust.h"
#include "scene/Presets.h"
#include "tests/support/TestWorlds.h"

namespace planets {
namespace {

using test_support::bareWorld;
using test_support::frameOfSize;
using test_support::makeRenderer;
using test_support::noProgress;

constexpr int side = 40;
constexpr Frame squareFrame = frameOfSize(side, side);

// Centred, fully lit from a little off the viewer, in space.
void frameTheGiant(Settings& s) {
  s.radius = 0.4;
  s.centerX = 0.5;
  s.centerY = 0.5;
  s.phase = 20;
  s.lightAngle = 0;
  s.scene = 0;
  s.opacity = 1;
  s.exposure = 0;
  s.rings = 0;
  s.moonCount = 0;
}

std::vector<Pixel> renderAll(const Settings& s) {
  std::vector<Pixel> out(side * side);
  render(s, squareFrame, 0, 0, side, side, out.data(), noProgress());
  return out;
}

double luminance(const Pixel& p) { return 0.2126 * p.r + 0.7152 * p.g + 0.0722 * p.b; }

int presetIndex(const std::string& name) {
  const auto& names = presetNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  ADD_FAILURE() << "no preset " << name;
  return 0;
}

// Every gas-giant preset gives a finite, opaque, lit disc. Where the preset
// has visible belts, the brightness along the central meridian bends from
// pixel to pixel far more than the smooth shading of a plain deck does (mean
// second difference about 0.6 % of the brightness); Uranus is all but
// featureless by design.
TEST(GasGiantRender, PresetsShowLitBandedDiscs) {
  struct Case {
    const char* name;
    bool banded;
  };
  const Case cases[] = {{"Banded gas giant", true}, {"Ringed giant", true}, {"Blue ice giant", true},
                        {"Jupiter", true},          {"Saturn", true},       {"Uranus", false},
                        {"Neptune", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s = preset(presetIndex(c.name));
    ASSERT_EQ(s.kind, 1);
    frameTheGiant(s);
    const std::vector<Pixel> image = renderAll(s);
    for (const Pixel& p : image) {
      ASSERT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b) && std::isfinite(p.a));
      ASSERT_GE(std::min({p.r, p.g, p.b}), 0);
    }
    // The central column inside the disc, away from the limb.
    std::vector<double> column;
    for (int y = 0; y < side; ++y) {
      const double v = (y + 0.5 - side / 2.0) / (0.4 * side);
      if (std::fabs(v) > 0.85) continue;
      const Pixel& p = image[y * side + side / 2];
      EXPECT_FLOAT_EQ(p.a, 1);
      column.push_back(luminance(p));
    }
    double mean = 0;
    for (const double l : column) mean += l / column.size();
    double bend = 0;
    for (std::size_t i = 1; i + 1 < column.size(); ++i) {
      bend += std::fabs(column[i + 1] - 2 * column[i] + column[i - 1]) / (column.size() - 2);
    }
    EXPECT_GT(mean, 0.1);
    if (c.banded) {
      EXPECT_GT(bend / mean, 0.015);
    }
  }
}

// Inside a gas giant's disc "Balanced (gas giants)" integrates a 2 x 2 grid;
// at the limb it keeps the Fine integration.
TEST(GasGiantRender, BalancedQualitySamplesTheInteriorOnATwoByTwoGrid) {
  Settings s = preset(presetIndex("Jupiter"));
  frameTheGiant(s);
  s.quality = 3;
  const auto balanced = makeRenderer(s, squareFrame);
  s.quality = 1;
  const auto fine = makeRenderer(s, squareFrame);
  ASSERT_TRUE(balanced->balancedGas);

  const double x = side / 2 + 2, y = side / 2 - 3;
  double sum[4] = {};
  for (int j = 0; j < 2; ++j) {
    for (int k = 0; k < 2; ++k) {
      const Pixel p = balanced->sample(x + (k + 0.5) / 2, y + (j + 0.5) / 2, 0.5, 0.5);
      sum[0] += p.r / 4;
      sum[1] += p.g / 4;
      sum[2] += p.b / 4;
      sum[3] += p.a / 4;
    }
  }
  const V graded = adjustRenderedColor({static_cast<float>(sum[0]), static_cast<float>(sum[1]),
                                        static_cast<float>(sum[2])},
                                       s.renderSaturation, s.renderVibrance,
                                       static_cast<int>(s.renderGamut));
  const Pixel interior = balanced->pixel(x, y);
  EXPECT_EQ(interior.r, static_cast<float>(static_cast<float>(graded.x)));
  EXPECT_EQ(interior.g, static_cast<float>(static_cast<float>(graded.y)));
  EXPECT_EQ(interior.b, static_cast<float>(static_cast<float>(graded.z)));
  EXPECT_EQ(interior.a, static_cast<float>(sum[3]));
  const Pixel fineInterior = fine->pixel(x, y);
  EXPECT_FALSE(std::memcmp(&interior, &fineInterior, sizeof(Pixel)) == 0);

  // A pixel on the limb (the disc spans 16 pixels either side of the centre).
  const Pixel limb = balanced->pixel(side / 2 + 15, side / 2 - 6);
  const Pixel fineLimb = fine->pixel(side / 2 + 15, side / 2 - 6);
  EXPECT_GT(limb.a, 0);
  EXPECT_LT(limb.a, 1);
  EXPECT_EQ(std::memcmp(&limb, &fineLimb, sizeof(Pixel)), 0);
}

TEST(GasGiantRender, BalancedQualityLeavesARockyWorldAsFine) {
  Settings s = bareWorld(0);
  frameTheGiant(s);
  s.quality = 3;
  const std::vector<Pixel> balanced = renderAll(s);
  s.quality = 1;
  const std::vector<Pixel> fine = renderAll(s);
  EXPECT_EQ(std::memcmp(balanced.data(), fine.data(), balanced.size() * sizeof(Pixel)), 0);
  double lit = 0;
  for (const Pixel& p : fine) lit += luminance(p);
  EXPECT_GT(lit, 0);
}

}  // namespace
}  // namespace planets
