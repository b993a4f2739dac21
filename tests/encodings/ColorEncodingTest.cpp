/*
 * Checks the per-channel curves behind encode and decode, then composite, which weights a
 * premultiplied linear planet pixel, lays it over a source pixel unless only the layer is wanted,
 * and converts the result to the chosen encoding. The curve tests compare round trips, known
 * values and the points where a curve changes formula. Several composite tests then use encode1 or
 * decode to form their expectations or to strip the curve from an output, so a broken curve fails
 * in both groups and the curve tests are the ones to read first. The last tests pin down which
 * input is rejected and with what message.
 */
#include "plugin/ColorEncoding.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

using planets::Pixel;
using planets::V;
using planets::color::composite;
using planets::color::decode;
using planets::color::encode;

// Valid indices run from 0 to 6. As the cases below use them, 0 is Rec.709 with gamma 2.4, 1 sRGB,
// 2 the planet's own linear light, 3 DaVinci Wide Gamut with the Intermediate curve, 4 ACEScct, 5
// ACEScg and 6 linear Rec.2020. Many tests write these numbers out, so reordering the encodings
// means changing them too.
constexpr int encodings = 7;

// One value goes into all three channels and x is read back. That stands for the whole curve only
// because ComponentsAreConvertedIndependently holds.
double decode1(double c, int encoding) { return decode({c, c, c}, encoding).x; }
double encode1(double c, int encoding) { return encode({c, c, c}, encoding).x; }

// Linear values from 1e-6 to 1e3 on a log grid, both signs, and zero.
std::vector<double> linearRange() {
  std::vector<double> values{0.0};
  // Twenty steps make a decade: step -120 gives 10^-6 and step 60 gives 10^3. Zero has to be added
  // by hand, since a log grid never reaches it.
  for (int step = -120; step <= 60; ++step) {
    const double v = std::pow(10.0, step / 20.0);
    values.push_back(v);
    values.push_back(-v);
  }
  return values;
}

TEST(ColorEncoding, DecodeUndoesEncodeForEveryEncoding) {
  for (int e = 0; e < encodings; ++e) {
    for (const double x : linearRange()) {
      const double back = decode1(encode1(x, e), e);
      // The relative part alone would be too strict near zero. ACEScct adds about 0.073 to small
      // values, where a double rounds by roughly 1e-17, and dividing by the slope of 10.54 leaves
      // an error near 1e-18. At 1e-6 the two parts allow 2e-18 together.
      EXPECT_NEAR(back, x, 1e-12 * std::fabs(x) + 1e-18) << "encoding " << e << ", value " << x;
    }
  }
}

TEST(ColorEncoding, EncodeUndoesDecodeForEveryEncoding) {
  for (int e = 0; e < encodings; ++e) {
    for (int step = -40; step <= 120; ++step) {
      const double c = step / 80.0;  // encoded values from -0.5 to 1.5
      const double back = encode1(decode1(c, e), e);
      // An absolute tolerance is enough here because the codes stay around one, even though the
      // linear values between the two calls can reach the tens of thousands.
      EXPECT_NEAR(back, c, 1e-12) << "encoding " << e << ", value " << c;
    }
  }
}

TEST(ColorEncoding, ComponentsAreConvertedIndependently) {
  for (int e = 0; e < encodings; ++e) {
    // Three different values make a swapped or mixed channel visible, and the exact comparison
    // holds because each channel runs through the same arithmetic as the grey.
    const V mixed = decode({0.1, 0.5, 0.9}, e);
    EXPECT_EQ(mixed.x, decode1(0.1, e));
    EXPECT_EQ(mixed.y, decode1(0.5, e));
    EXPECT_EQ(mixed.z, decode1(0.9, e));
  }
}

// Published reference points of the curves.
TEST(ColorEncoding, CurvesMeetTheirPublishedValues) {
  struct Case {
    const char* what;
    double actual;
    double expected;
    // Zero demands the exact double. The wider tolerances follow the digits of the reference
    // value: 0.336043 has six decimals and gets 1e-6.
    double tolerance;
  };
  const std::vector<Case> cases = {
      {"sRGB encode 0.18", encode1(0.18, 1), 0.46135612950044164, 1e-15},
      {"sRGB decode 0.5", decode1(0.5, 1), 0.21404114048223255, 1e-15},
      {"sRGB decode 0.04045", decode1(0.04045, 1), 0.04045 / 12.92, 0},
      {"Rec.709 gamma 2.4 decode 0.5", decode1(0.5, 0), 0.18946457081379978, 1e-15},
      {"ACEScct encode 0.18", encode1(0.18, 4), 0.4135884, 1e-7},
      {"ACEScct encode 0", encode1(0.0, 4), 0.0729055341958355, 0},
      {"ACEScct encode 1", encode1(1.0, 4), 0.5547945205479452, 1e-15},
      {"ACEScct decode 0.4135884", decode1(0.4135884, 4), 0.18, 1e-7},
      {"DaVinci Intermediate encode 0.18", encode1(0.18, 3), 0.336043, 1e-6},
      {"DaVinci Intermediate encode 0", encode1(0.0, 3), 0.0, 0},
      {"DaVinci Intermediate decode 1", decode1(1.0, 3), 100.0000123, 1e-6},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.actual, c.expected, c.tolerance) << c.what;
}

TEST(ColorEncoding, CurveSegmentsSwitchExactlyAtTheirThresholds) {
  struct Case {
    const char* what;
    double actual;
    double expected;
  };
  // The next double above the cut. The cut itself still belongs to the linear segment, so this
  // pair of inputs shows that the comparison includes the threshold.
  const double aboveDavinciCut = std::nextafter(0.02740668, 1.0);
  const std::vector<Case> cases = {
      {"decode 1 of Rec.709 gamma 2.4", decode1(1.0, 0), 1.0},
      {"decode 1 of sRGB", decode1(1.0, 1), 1.0},
      {"decode -0.5 of Rec.709 gamma 2.4", decode1(-0.5, 0), -std::pow(0.5, 2.4)},
      {"sRGB encode at its cut is linear", encode1(0.0031308, 1), 12.92 * 0.0031308},
      {"sRGB encode is mirrored", encode1(-0.5, 1), -(1.055 * std::pow(0.5, 0.4166666666666667) - 0.055)},
      {"ACEScct encode at its cut is linear", encode1(0.0078125, 4), 0.0078125 * 10.5402377416545 + 0.0729055341958355},
      {"DaVinci decode at its cut is linear", decode1(0.02740668, 3), 0.02740668 / 10.44426855},
      {"DaVinci decode above its cut is exponential", decode1(aboveDavinciCut, 3),
       std::exp2(aboveDavinciCut / 0.07329248 - 7) - 0.0075},
      {"DaVinci negative values are linear", decode1(-0.1, 3), -0.1 / 10.44426855},
      {"ACEScct negative values are linear", encode1(-0.25, 4), -0.25 * 10.5402377416545 + 0.0729055341958355},
      {"ACEScct decode of a negative code", decode1(-0.1, 4), (-0.1 - 0.0729055341958355) / 10.5402377416545},
  };
  // The segments of a curve nearly meet at the cut, so a wrong branch would shift the result very
  // little. EXPECT_DOUBLE_EQ accepts only four units in the last place.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.actual, c.expected) << c.what;
  // The table repeats the linear formula, whereas this is the resulting code as a plain number:
  // 0.0078125 * 10.54024 + 0.07291 = 0.15525.
  EXPECT_NEAR(encode1(0.0078125, 4), 0.155251141552511, 1e-12);
}

TEST(ColorEncoding, CurvesAreNotClampedAndKeepTheSignOfZero) {
  EXPECT_GT(encode1(4.0, 1), 1.0);
  EXPECT_GT(encode1(4.0, 0), 1.0);
  EXPECT_GT(decode1(1.2, 3), 100.0);
  EXPECT_LT(encode1(-0.01, 3), 0.0);
  for (const int e : {0, 1}) {
    // Only signbit can tell here, since -0.0 compares equal to 0.0.
    EXPECT_TRUE(std::signbit(decode1(-0.0, e))) << "encoding " << e;
    EXPECT_TRUE(std::signbit(encode1(-0.0, e))) << "encoding " << e;
  }
}

TEST(ColorEncoding, IndicesWithoutACurvePassValuesThrough) {
  // 2, 5 and 6 are linear encodings, while -1, 7 and 1000 are no encodings at all. The curve
  // functions treat both alike; it is composite that refuses an unknown index.
  for (const int e : {2, 5, 6, -1, 7, 1000}) {
    EXPECT_EQ(decode({-0.5, 0.25, 3.0}, e), (V{-0.5, 0.25, 3.0})) << "encoding " << e;
    EXPECT_EQ(encode({-0.5, 0.25, 3.0}, e), (V{-0.5, 0.25, 3.0})) << "encoding " << e;
  }
}

TEST(Composite, LayerModeUnpremultipliesALinearPlanet) {
  // Dividing by an alpha of 0.5 only changes the exponent of a float, so exact comparison is
  // right. Blue becomes 1.2 and must not be cut to one.
  const Pixel out = composite({0.2f, 0.4f, 0.6f, 0.5f}, {}, 2, false, false, true, 1.0);
  EXPECT_EQ(out.r, 0.4f);
  EXPECT_EQ(out.g, 0.8f);
  EXPECT_EQ(out.b, 1.2f);
  EXPECT_EQ(out.a, 0.5f);
}

TEST(Composite, PlanetGoesOverThePremultipliedSourceInLinearLight) {
  const Pixel planet{0.1f, 0.2f, 0.05f, 0.25f};
  const Pixel out = composite(planet, {0.1f, 0.1f, 0.1f, 1.0f}, 2, true, true, false, 1.0);
  // The planet is already premultiplied, so only the source is scaled, by 1 - 0.25. Red is 0.1 +
  // 0.75 * 0.1 = 0.175, and alpha 0.25 + 0.75 * 1 = 1.
  EXPECT_FLOAT_EQ(out.r, static_cast<float>(double{planet.r} + 0.75 * double{0.1f}));
  EXPECT_FLOAT_EQ(out.g, static_cast<float>(double{planet.g} + 0.75 * double{0.1f}));
  EXPECT_FLOAT_EQ(out.b, static_cast<float>(double{planet.b} + 0.75 * double{0.1f}));
  EXPECT_EQ(out.a, 1.0f);
}

TEST(Composite, WeightScalesThePlanetBeforeTheOver) {
  // The weight applies to alpha as well as colour: 0.8 becomes 0.4 and alpha 0.5, so the source
  // still adds 0.5 * 0.2 and the sum is 0.5. Weighting colour alone would hide the source entirely
  // and give 0.4.
  const Pixel out = composite({0.8f, 0.8f, 0.8f, 1.0f}, {0.2f, 0.2f, 0.2f, 1.0f}, 2, true, true, false, 0.5);
  EXPECT_FLOAT_EQ(out.r, 0.5f);
  EXPECT_EQ(out.a, 1.0f);
}

TEST(Composite, SourceAlphaIsClampedForTheOverOnly) {
  struct Case {
    float sourceAlpha;
    bool sourcePremultiplied;
    Pixel expected;
  };
  // With an empty planet the output is the source after clamping. Alpha 2 acts as 1, and a
  // premultiplied 0.5 stays 0.5 rather than being divided by 2. Alpha -1 acts as 0, which removes
  // the colour even when it came premultiplied.
  const std::vector<Case> cases = {
      {2.0f, false, {0.5f, 0.5f, 0.5f, 1.0f}},
      {2.0f, true, {0.5f, 0.5f, 0.5f, 1.0f}},
      {-1.0f, false, {0, 0, 0, 0}},
      {-1.0f, true, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const Pixel out = composite({}, {0.5f, 0.5f, 0.5f, c.sourceAlpha}, 2, c.sourcePremultiplied, true, false, 1.0);
    EXPECT_EQ(out.r, c.expected.r) << "alpha " << c.sourceAlpha;
    EXPECT_EQ(out.a, c.expected.a) << "alpha " << c.sourceAlpha;
  }
}

// Under a fully transparent planet the output is the source again, whatever
// the encoding, when source and output agree in premultiplication.
TEST(Composite, TransparentPlanetGivesBackTheSource) {
  const Pixel source{0.3f, 0.5f, 0.7f, 0.6f};
  for (int e = 0; e < encodings; ++e) {
    for (const bool premultiplied : {false, true}) {
      for (const double weight : {0.0, 1.0}) {
        // Transparency is reached in two ways: an opaque planet whose weight is zero, and an empty
        // planet at full weight.
        const Pixel planet = weight == 0 ? Pixel{0.9f, 0.1f, 0.4f, 1.0f} : Pixel{};
        const Pixel out = composite(planet, source, e, premultiplied, premultiplied, false, weight);
        SCOPED_TRACE(testing::Message() << "encoding " << e << (premultiplied ? ", premultiplied" : ", straight")
                                        << ", weight " << weight);
        EXPECT_NEAR(out.r, source.r, 1e-6);
        EXPECT_NEAR(out.g, source.g, 1e-6);
        EXPECT_NEAR(out.b, source.b, 1e-6);
        EXPECT_NEAR(out.a, source.a, 1e-7);
      }
    }
  }
}

// Light without coverage has nothing to be divided by: every non-linear
// output, and a straight linear one, gives black rather than a NaN.
TEST(Composite, OutputOfZeroAlphaIsBlack) {
  struct Case {
    int encoding;
    bool outputPremultiplied;
  };
  // The linear encodings 2, 5 and 6 appear only with straight output, because premultiplied linear
  // output needs no division by alpha.
  const std::vector<Case> cases = {{0, false}, {0, true}, {1, false}, {1, true}, {3, false},
                                   {3, true},  {4, false}, {4, true}, {2, false}, {5, false}, {6, false}};
  for (const Case& c : cases) {
    const Pixel out = composite({0.3f, 0.3f, 0.3f, 0.0f}, {}, c.encoding, false, c.outputPremultiplied, true, 1.0);
    SCOPED_TRACE(testing::Message() << "encoding " << c.encoding << (c.outputPremultiplied ? ", premultiplied" : ""));
    EXPECT_EQ(out.r, 0.0f);
    EXPECT_EQ(out.g, 0.0f);
    EXPECT_EQ(out.b, 0.0f);
    EXPECT_EQ(out.a, 0.0f);
  }
}

// Neutral colours stay exactly neutral through every change of primaries:
// each channel is the encoded grey itself.
TEST(Composite, PrimaryConversionsPreserveNeutrals) {
  for (int e = 0; e < encodings; ++e) {
    for (const float grey : {0.18f, 1.0f, 3.5f}) {
      const Pixel out = composite({grey, grey, grey, 1.0f}, {}, e, false, false, true, 1.0);
      // Exact equality relies on matrix rows that sum to one closely enough for the rest to vanish
      // when the double is rounded to float.
      const float expected = static_cast<float>(encode1(grey, e));
      EXPECT_EQ(out.r, expected) << "encoding " << e << ", grey " << grey;
      EXPECT_EQ(out.g, expected) << "encoding " << e << ", grey " << grey;
      EXPECT_EQ(out.b, expected) << "encoding " << e << ", grey " << grey;
    }
  }
}

// Linear Rec.2020 is the planet through the BT.2087 matrix alone.
TEST(Composite, LinearRec2020IsTheBt2087Matrix) {
  // The middle entry is one minus the other two, so each row sums to one and white stays white. In
  // the first row it is about 0.3293.
  const double m[3][3] = {
      {0.627403895934699, 1 - 0.627403895934699 - 0.043313065687417183, 0.043313065687417183},
      {0.069097289358232, 1 - 0.069097289358232 - 0.011362315566309173, 0.011362315566309173},
      {0.016391438875150224, 1 - 0.016391438875150224 - 0.8955952532476239, 0.8955952532476239},
  };
  const Pixel planet{0.9f, 0.3f, 0.05f, 1.0f};
  const Pixel out = composite(planet, {}, 6, false, true, true, 1.0);
  const float channels[3] = {out.r, out.g, out.b};
  for (int row = 0; row < 3; ++row) {
    const double expected = m[row][0] * planet.r + m[row][1] * planet.g + m[row][2] * planet.b;
    EXPECT_NEAR(channels[row], expected, 1e-7) << "row " << row;
  }
}

// Rec.709 red in ACEScg: the first column of the published Rec.709 to AP1 matrix.
TEST(Composite, AcesCgRedMatchesThePublishedConversion) {
  const Pixel out = composite({1.0f, 0.0f, 0.0f, 1.0f}, {}, 5, false, true, true, 1.0);
  EXPECT_NEAR(out.r, 0.61309732, 1e-4);
  EXPECT_NEAR(out.g, 0.07019422, 1e-4);
  EXPECT_NEAR(out.b, 0.02061560, 1e-4);
  // ACEScct shares the AP1 primaries.
  const Pixel cct = composite({1.0f, 0.0f, 0.0f, 1.0f}, {}, 4, false, true, true, 1.0);
  // Removing the curve leaves linear AP1 values, which must equal the ACEScg output up to float
  // rounding.
  const V linear = decode({cct.r, cct.g, cct.b}, 4);
  EXPECT_NEAR(linear.x, out.r, 1e-6);
  EXPECT_NEAR(linear.y, out.g, 1e-6);
  EXPECT_NEAR(linear.z, out.b, 1e-6);
}

using Matrix3 = std::array<std::array<double, 3>, 3>;

Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
  // The entries are summed in place, so the matrix has to start at zero.
  Matrix3 m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
  return m;
}

Matrix3 inverse(const Matrix3& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Matrix3 r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // The cyclic indices give each cofactor its sign without a separate factor, and taking the
      // rows from j and the columns from i transposes them, as an inverse needs. For i = 0, j = 1
      // the result is m[2][1] * m[0][2] - m[2][2] * m[0][1]. The determinant must not be zero, so
      // the three primaries may not lie on one line.
      const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
      r[i][j] = (m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1]) / det;
    }
  }
  return r;
}

// RGB to XYZ for primaries given as xy chromaticities, with a D65 white.
Matrix3 toXyz(const double (&xy)[3][2]) {
  Matrix3 p{};
  for (int c = 0; c < 3; ++c) {
    // Each column is the XYZ of one primary at Y = 1, which requires a nonzero y; a negative one,
    // as in DaVinci blue, works.
    p[0][c] = xy[c][0] / xy[c][1];
    p[1][c] = 1;
    p[2][c] = (1 - xy[c][0] - xy[c][1]) / xy[c][1];
  }
  const double white[3] = {0.3127 / 0.3290, 1, (1 - 0.3127 - 0.3290) / 0.3290};
  const Matrix3 inv = inverse(p);
  for (int c = 0; c < 3; ++c) {
    // The amount of this primary needed for RGB (1, 1, 1) to give the white point. The inverse is
    // taken before the loop because the loop rescales the columns of p.
    const double scale = inv[c][0] * white[0] + inv[c][1] * white[1] + inv[c][2] * white[2];
    for (int r = 0; r < 3; ++r) p[r][c] *= scale;
  }
  return p;
}

// DaVinci Wide Gamut from its published primaries, independent of the stored
// matrices: each Rec.709 primary lands on the matching column.
TEST(Composite, DavinciWideGamutMatchesItsPublishedPrimaries) {
  const double rec709[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
  const double davinci[3][2] = {{0.8000, 0.3130}, {0.1682, 0.9877}, {0.0790, -0.1155}};
  // From Rec.709 to XYZ and on to DaVinci RGB. Both spaces use the same white, so no chromatic
  // adaptation is needed.
  const Matrix3 expected = multiply(inverse(toXyz(davinci)), toXyz(rec709));
  for (int primary = 0; primary < 3; ++primary) {
    // Alpha is one, so the straight output is divided by nothing that matters, and a single full
    // channel picks out one matrix column.
    Pixel planet{0, 0, 0, 1};
    (primary == 0 ? planet.r : primary == 1 ? planet.g : planet.b) = 1;
    const Pixel out = composite(planet, {}, 3, false, false, true, 1.0);
    const V linear = decode({out.r, out.g, out.b}, 3);
    EXPECT_NEAR(linear.x, expected[0][primary], 1e-4) << "primary " << primary;
    EXPECT_NEAR(linear.y, expected[1][primary], 1e-4) << "primary " << primary;
    EXPECT_NEAR(linear.z, expected[2][primary], 1e-4) << "primary " << primary;
  }
}

TEST(Composite, RejectsWhatNoFiniteFloatCanHold) {
  struct Case {
    const char* what;
    Pixel planet;
    Pixel source;
    int encoding;
    bool sourcePremultiplied;
    bool outputPremultiplied;
    bool layerOnly;
    double weight;
    const char* message;
  };
  const float inf = INFINITY;
  // 100 as an ACEScct code decodes to about 2^1742, beyond even a double, so it counts as a bad
  // source. A planet of 3e38 with weight 10 fits a double but not a float, and 1 divided by the
  // smallest float is about 7e44. Planet faults surface in the output check and carry its message,
  // even when only alpha is infinite.
  const std::vector<Case> cases = {
      {"infinite source", {}, {inf, 0, 0, 1}, 2, true, true, false, 1, "Nonfinite source color"},
      {"NaN source", {}, {NAN, 0, 0, 1}, 1, false, true, false, 1, "Nonfinite source color"},
      {"source overflowing its decode", {}, {100, 0, 0, 1}, 4, false, true, false, 1, "Nonfinite source color"},
      {"planet overflowing float", {3e38f, 0, 0, 1}, {}, 2, false, true, true, 10, "Color exceeds finite float32 output range"},
      {"division by a tiny alpha", {1, 1, 1, 1e-45f}, {}, 2, false, false, true, 1, "Color exceeds finite float32 output range"},
      {"NaN planet", {NAN, 0, 0, 1}, {}, 4, false, true, true, 1, "Color exceeds finite float32 output range"},
      {"infinite planet alpha", {0, 0, 0, inf}, {}, 2, false, true, true, 1, "Color exceeds finite float32 output range"},
  };
  for (const Case& c : cases) {
    // Catching by hand allows the message to be compared as well as the type. The failure line is
    // reached only when nothing was thrown.
    try {
      composite(c.planet, c.source, c.encoding, c.sourcePremultiplied, c.outputPremultiplied, c.layerOnly, c.weight);
      ADD_FAILURE() << c.what << " was accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), c.message) << c.what;
    }
  }
}

TEST(Composite, RejectsAnEncodingIndexOutsideTheSeven) {
  for (const int e : {-1, 7, 31, 32, 64, INT_MIN, INT_MAX}) {
    // The index is checked in both modes, so leaving out the source does not skip the check.
    for (const bool layerOnly : {false, true}) {
      try {
        composite({0.5f, 0.5f, 0.5f, 1.0f}, {0.2f, 0.2f, 0.2f, 1.0f}, e, false, false, layerOnly, 1.0);
        ADD_FAILURE() << "encoding " << e << " was accepted";
      } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Invalid parameter: encoding") << "encoding " << e;
      }
    }
  }
}

}  // namespace
