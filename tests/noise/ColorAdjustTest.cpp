#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include "render/surface/ColorAdjust.h"

namespace planets {
namespace {

std::string show(V c) {
  std::ostringstream s;
  s << "(" << c.x << ", " << c.y << ", " << c.z << ")";
  return s.str();
}

bool sameBits(V a, V b) {
  return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
         std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y) &&
         std::bit_cast<std::uint64_t>(a.z) == std::bit_cast<std::uint64_t>(b.z);
}

// Rec.709 luminance in the textbook form, independent of the grade's own.
double luminance709(V c) { return 0.21263900587151 * c.x + 0.715168678767756 * c.y + 0.072192315360734 * c.z; }

// Every way of grading, named for failure messages.
struct Grade {
  const char* name;
  V (*apply)(V, double, double);
};
const Grade kGrades[] = {
    {"material, limited", [](V c, double s, double v) { return adjustColor(c, s, v, true); }},
    {"material, unlimited", [](V c, double s, double v) { return adjustColor(c, s, v, false); }},
    {"rendered, Rec.709", [](V c, double s, double v) { return adjustRenderedColor(c, s, v, 0); }},
    {"rendered, Rec.2020", [](V c, double s, double v) { return adjustRenderedColor(c, s, v, 1); }},
    {"rendered, other gamut value", [](V c, double s, double v) { return adjustRenderedColor(c, s, v, 7); }},
};

TEST(ColorAdjust, NeutralColoursStayExactlyNeutral) {
  for (const Grade& grade : kGrades) {
    for (const double grey : {0.0, 1e-300, 0.18, 1.0, 4.5, -0.25}) {
      for (const double saturation : {0.0, 37.5, 100.0, 300.0}) {
        for (const double vibrance : {-100.0, -20.0, 0.0, 63.0, 100.0}) {
          const V out = grade.apply({grey, grey, grey}, saturation, vibrance);
          EXPECT_EQ(out, (V{grey, grey, grey}))
              << grade.name << " grey " << grey << " sat " << saturation << " vib " << vibrance << " -> " << show(out);
        }
      }
    }
  }
}

TEST(ColorAdjust, UnchangedRequestReturnsTheColourBitForBit) {
  const V colours[] = {{4, -0.1, 2}, {0.2, 0.5, 0.9}, {-0.0, 0.3, 1e-310}, {1e30, -1e30, 0}};
  for (const Grade& grade : kGrades) {
    for (const V& c : colours) {
      EXPECT_TRUE(sameBits(grade.apply(c, 100, 0), c)) << grade.name << " " << show(c);
    }
  }
}

TEST(ColorAdjust, EveryGradeKeepsLuminance) {
  // The Rec.2020 grade works on another luminance, but luminance is the same
  // physical quantity in both primaries, so it is kept up to the rounding of
  // the published matrices.
  const V colours[] = {{0.2, 0.5, 0.9}, {0.9, 0.1, 0.05}, {0.3, 0.31, 0.29}, {4, -0.1, 2}, {0, 0, 1}};
  for (const Grade& grade : kGrades) {
    for (const V& c : colours) {
      for (const double saturation : {0.0, 60.0, 140.0, 300.0}) {
        for (const double vibrance : {-100.0, 0.0, 50.0}) {
          EXPECT_NEAR(luminance709(grade.apply(c, saturation, vibrance)), luminance709(c), 1e-9)
              << grade.name << " " << show(c) << " sat " << saturation << " vib " << vibrance;
        }
      }
    }
  }
}

TEST(ColorAdjust, ZeroSaturationGivesTheGreyOfTheChosenPrimaries) {
  const V c{0.2, 0.5, 0.9};
  const double y = luminance709(c);
  for (const Grade& grade : kGrades) {
    const V out = grade.apply(c, 0, 0);
    EXPECT_EQ(out.x, out.y) << grade.name;
    EXPECT_EQ(out.y, out.z) << grade.name;
    EXPECT_NEAR(out.x, y, 1e-9) << grade.name;
  }
}

TEST(ColorAdjust, CapsCutTheGainAtZeroAndAtOne) {
  const V c{0.2, 0.5, 0.9};
  // Limited: the upper cap binds first and lands blue on 1.
  const V limited = adjustColor(c, 300, 0, true);
  EXPECT_NEAR(limited.z, 1.0, 1e-12);
  EXPECT_GE(std::min({limited.x, limited.y, limited.z}), 0.0);
  // Unlimited (the rendered grade): only the lower cap, red lands on 0 and
  // blue rises above 1.
  for (const V out : {adjustColor(c, 300, 0, false), adjustRenderedColor(c, 300, 0, 0)}) {
    EXPECT_NEAR(out.x, 0.0, 1e-12) << show(out);
    EXPECT_GT(out.z, 1.0) << show(out);
  }
  // An input brighter than 1 may keep its top channel but not exceed it.
  const V bright = adjustColor({4, 1, 0.5}, 150, 0, true);
  EXPECT_LE(bright.x, 4.0);
}

TEST(ColorAdjust, LowerCapNeverLeavesARoundingErrorBelowZero) {
  // Colours whose capped channel lands a rounding error (-1.1e-16) below 0
  // unless the grade clamps it to 0.
  const V cases[] = {{0.023884093119933839, 0.96572680513034392, 0.42996789665424273},
                     {0.89290089304315667, 0.9393312856473468, 0.21810018697153211}};
  for (const V c : cases) {
    for (const V out :
         {adjustColor(c, 300, 0, true), adjustColor(c, 300, 0, false), adjustRenderedColor(c, 300, 0, 0)}) {
      EXPECT_GE(std::min({out.x, out.y, out.z}), 0.0) << show(out);
    }
  }
}

TEST(ColorAdjust, NegativeChannelsAreNotHeldAtZero) {
  // A boost widens the negative excursion instead of stopping at 0; the three
  // grades that work in Rec.709 see the negative channel as it is.
  const V c{0.5, -0.1, 0.3};
  const double y = luminance709(c);
  for (const V out : {adjustColor(c, 300, 0, false), adjustRenderedColor(c, 300, 0, 0)}) {
    EXPECT_NEAR(out.y, y + 3 * (c.y - y), 1e-12) << show(out);
  }
  // With the limit only the upper cap trims the gain, red landing on 1.
  const V limited = adjustColor(c, 300, 0, true);
  EXPECT_NEAR(limited.x, 1.0, 1e-12) << show(limited);
  EXPECT_LT(limited.y, c.y) << show(limited);
}

TEST(ColorAdjust, VibranceFavoursMutedColours) {
  // Gain on the deviation from luminance: 1 + 2u(1 - chroma)^2 for u >= 0,
  // 1 + u below; chroma is the channel spread over the largest magnitude.
  struct Case {
    const char* what;
    V colour;
    double vibrance;
    double gain;
  };
  const double nearGreyChroma = 0.001 / 0.501;
  const Case cases[] = {
      {"nearly grey, full vibrance", {0.5, 0.5, 0.501}, 100, 1 + 2 * (1 - nearGreyChroma) * (1 - nearGreyChroma)},
      {"nearly grey, half vibrance", {0.5, 0.5, 0.501}, 50, 1 + (1 - nearGreyChroma) * (1 - nearGreyChroma)},
      {"vivid is nearly spared", {0.8, 0.08, 0.4}, 100, 1 + 2 * 0.1 * 0.1},
      {"negative vibrance reduces evenly", {0.8, 0.2, 0.4}, -50, 0.5},
      {"vibrance -100 is grey", {0.8, 0.2, 0.4}, -100, 0},
  };
  for (const Case& c : cases) {
    const V out = adjustColor(c.colour, 100, c.vibrance, false);
    const double y = luminance709(c.colour);
    EXPECT_NEAR(out.x - y, c.gain * (c.colour.x - y), 1e-12) << c.what;
    EXPECT_NEAR(out.z - y, c.gain * (c.colour.z - y), 1e-12) << c.what;
  }
}

TEST(ColorAdjust, WideGamutGradeDiffersButAnyNonZeroGamutIsTheSame) {
  const V c{0.9, 0.1, 0.05};
  const V wide = adjustRenderedColor(c, 160, 20, 1);
  EXPECT_FALSE(wide == adjustRenderedColor(c, 160, 20, 0));
  for (const int gamut : {2, -1, std::numeric_limits<int>::max()}) {
    EXPECT_TRUE(sameBits(adjustRenderedColor(c, 160, 20, gamut), wide)) << gamut;
  }
}

TEST(ColorAdjust, FiniteOverSweeps) {
  for (const Grade& grade : kGrades) {
    for (double r = -0.5; r <= 3; r += 0.35) {
      for (double g = 0; g <= 1; g += 0.2) {
        for (double b = 0; b <= 2; b += 0.4) {
          for (const double saturation : {0.0, 50.0, 200.0, 300.0}) {
            for (const double vibrance : {-100.0, 30.0, 100.0}) {
              const V out = grade.apply({r, g, b}, saturation, vibrance);
              ASSERT_TRUE(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z))
                  << grade.name << " " << show({r, g, b});
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace planets
