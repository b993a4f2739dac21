/*
 * Converts one component at a time between a timeline encoding and display values, with linear
 * light as the meeting point. The log encodings pass through their own curve and then the sRGB
 * curve, linear ones through the sRGB curve alone, and display-encoded ones through neither.
 */
#include "tools/render/DisplayEncoding.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace rendertool {

namespace {

// The values are the option indexes callers pass in, and checkEncoding relies on the first and
// last to bound the range.
enum Encoding { Rec709Gamma = 0, Srgb = 1, LinearRec709 = 2, DaVinci = 3, AcesCct = 4, AcesCg = 5, LinearRec2020 = 6 };

// IEC 61966-2-1.
double srgbEncode(double linear) {
  // Negative light becomes black. An ACEScct value of 0, for instance, decodes to about -0.0069
  // and so is shown as 0, which fromDisplay cannot turn back into the original.
  linear = std::max(linear, 0.0);
  return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

double srgbDecode(double display) {
  return display <= 0.04045 ? display / 12.92 : std::pow((display + 0.055) / 1.055, 2.4);
}

// DaVinci Intermediate, with its published constants.
double daVinciDecode(double c) {
  return c <= 0.02740668 ? c / 10.44426855 : std::exp2(c / 0.07329248 - 7) - 0.0075;
}

// The cutoff is the decoder's seen from the linear side: 0.00262409 * 10.44426855 is about
// 0.027407. Both have to change together or the curves stop being inverses.
double daVinciEncode(double c) {
  return c <= 0.00262409 ? c * 10.44426855 : (std::log2(c + 0.0075) + 7) * 0.07329248;
}

// ACEScct, with its published constants.
double acesCctDecode(double c) {
  return c <= 0.155251141552511 ? (c - 0.0729055341958355) / 10.5402377416545 : std::exp2(c * 17.52 - 9.72);
}

double acesCctEncode(double c) {
  return c <= 0.0078125 ? c * 10.5402377416545 + 0.0729055341958355 : (std::log2(c) + 9.72) / 17.52;
}

}  // namespace

void checkEncoding(int encoding) {
  if (encoding < Rec709Gamma || encoding > LinearRec2020)
    throw std::invalid_argument("unknown timeline encoding " + std::to_string(encoding));
}

double toDisplay(double value, int encoding) {
  checkEncoding(encoding);
  switch (encoding) {
    case Rec709Gamma:
    case Srgb: return value;
    case DaVinci: return srgbEncode(daVinciDecode(value));
    case AcesCct: return srgbEncode(acesCctDecode(value));
    // The check above leaves only the three linear encodings for this case.
    default: return srgbEncode(value);
  }
}

double fromDisplay(double value, int encoding) {
  checkEncoding(encoding);
  switch (encoding) {
    case Rec709Gamma:
    case Srgb: return value;
    case DaVinci: return daVinciEncode(srgbDecode(value));
    case AcesCct: return acesCctEncode(srgbDecode(value));
    default: return srgbDecode(value);
  }
}

std::string displayRule(int encoding) {
  checkEncoding(encoding);
  switch (encoding) {
    case Rec709Gamma:
    case Srgb: return "values as they are";
    case DaVinci:
    case AcesCct: return "log decoded, then the sRGB curve";
    default: return "the sRGB curve";
  }
}

}  // namespace rendertool
