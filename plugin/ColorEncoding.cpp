/*
 * Blends one rendered pixel with one source pixel, doing the arithmetic on premultiplied linear
 * light in the timeline's primaries. composite converts the planet's primaries where they differ,
 * decodes the source, applies the over, then encodes the result. Curves act on straight colour, so
 * alpha is divided out before each curve and multiplied back afterwards. The functions share no
 * mutable state, so pixels can be processed in any order.
 */
#include "plugin/ColorEncoding.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace planets::color {
namespace {

constexpr int encodingCount = 7;
constexpr unsigned linearEncodings = 0x64;  // indices 2, 5 and 6

bool isLinear(int encoding) { return ((linearEncodings >> encoding) & 1u) != 0; }

// Only the first and third entries of a row are read: every row sums to 1, so
// a matrix applies as green plus weighted differences, which keeps neutral
// colours exactly neutral.
struct Row {
  double first;
  double third;
};
using Matrix = Row[3];

// The middle coefficient is implied as 1 - first - third: pure green through row 0 of rec709To2020
// gives 1 - 0.6274 - 0.0433 = 0.3293.
V apply(const Matrix& m, V c) {
  const double dr = c.x - c.y;
  const double db = c.z - c.y;
  return {(dr * m[0].first + c.y) + db * m[0].third, (dr * m[1].first + c.y) + db * m[1].third,
          (dr * m[2].first + c.y) + db * m[2].third};
}

// Rec.709 to Rec.2020 (ITU-R BT.2087).
constexpr Matrix rec709To2020 = {
    {0.627403895934699, 0.043313065687417183},
    {0.069097289358232, 0.011362315566309173},
    {0.016391438875150224, 0.8955952532476239},
};

// Rec.2020 to the timeline's primaries: 0 Rec.709 (the inverse of BT.2087),
// 1 DaVinci Wide Gamut, 2 ACES AP1, 3 Rec.2020 (the identity, as rounded).
const Matrix& from2020Matrix(int encoding) {
  // Static storage keeps the returned reference valid after the call.
  static constexpr Matrix matrices[4] = {
      {{1.6604910021084343, -0.07284986331988494},
       {-0.12455047452159064, -0.008349422604369465},
       {-0.018150763354905213, 1.118729661362913}},
      {{0.8921121209464458, 0.08351870318233744},
       {0.03261660176408497, 0.18124588133180272},
       {0.06997705118563405, 0.8252734569105387}},
      {{0.9748949779244181, 0.005505913438576119},
       {0.0021795627977040824, 0.00228496830907519},
       {0.0047972396837727155, 0.9706707436816379}},
      {{0.9999999999999999, 0}, {0, 0}, {0, 1}},
  };
  // 4 and 5 share AP1 and differ only in their curve. composite asks for a matrix only from index
  // 3 up, as the planet is already Rec.709.
  switch (encoding) {
    case 3:
      return matrices[1];
    case 4:
    case 5:
      return matrices[2];
    case 6:
      return matrices[3];
    default:
      return matrices[0];
  }
}

// The power curves work on the magnitude and restore the sign, because pow of a negative base with
// exponent 2.4 is NaN. The two log curves send negatives down their straight segment instead.
double decodeComponent(double c, int encoding) {
  switch (encoding) {
    case 0:
      return std::copysign(std::pow(std::fabs(c), 2.4), c);
    case 1: {
      const double a = std::fabs(c);
      return std::copysign(a <= 0.04045 ? a / 12.92 : std::pow((a + 0.055) / 1.055, 2.4), c);
    }
    case 3:
      return c <= 0.02740668 ? c / 10.44426855 : std::exp2(c / 0.07329248 - 7) - 0.0075;
    case 4:
      return c <= 0.155251141552511 ? (c - 0.0729055341958355) / 10.5402377416545
                                    : std::exp2(c * 17.52 - 9.72);
    default:
      return c;
  }
}

double encodeComponent(double c, int encoding) {
  constexpr double inverseGamma = 0.4166666666666667;
  switch (encoding) {
    case 0:
      return std::copysign(std::pow(std::fabs(c), inverseGamma), c);
    case 1: {
      const double a = std::fabs(c);
      return std::copysign(a <= 0.0031308 ? 12.92 * a : 1.055 * std::pow(a, inverseGamma) - 0.055, c);
    }
    case 3:
      return c <= 0.00262409 ? c * 10.44426855 : (std::log2(c + 0.0075) + 7) * 0.07329248;
    case 4:
      // Both branches meet at the cut: 0.0078125 is 2^-7, and (-7 + 9.72) / 17.52 = 0.15525, the
      // threshold decodeComponent tests. The straight part also keeps log2 away from zero and
      // negatives.
      return c <= 0.0078125 ? c * 10.5402377416545 + 0.0729055341958355 : (std::log2(c) + 9.72) / 17.52;
    default:
      return c;
  }
}

bool isFinite(V c) { return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z); }

}  // namespace

V decode(V value, int encoding) {
  return {decodeComponent(value.x, encoding), decodeComponent(value.y, encoding),
          decodeComponent(value.z, encoding)};
}

V encode(V value, int encoding) {
  return {encodeComponent(value.x, encoding), encodeComponent(value.y, encoding),
          encodeComponent(value.z, encoding)};
}

Pixel composite(const Pixel& planet, const Pixel& source, int encoding, bool sourcePremultiplied,
                bool outputPremultiplied, bool layerOnly, double weight) {
  // The index picks a bit of the linear mask; outside the seven encodings
  // that shift would be undefined, so such an index is a bad value.
  if (encoding < 0 || encoding >= encodingCount) throw std::invalid_argument("Invalid parameter: encoding");
  const bool linear = isLinear(encoding);

  double alpha = planet.a * weight;
  // Colour is premultiplied, so it takes the same weight as alpha; scaling only one would change
  // the straight colour.
  V color{planet.r * weight, planet.g * weight, planet.b * weight};
  if (encoding >= 3) color = apply(from2020Matrix(encoding), apply(rec709To2020, color));

  if (!layerOnly) {
    // Clamped for the over only.
    const double sourceAlpha = source.a < 0 ? 0.0 : std::min(1.0, static_cast<double>(source.a));
    V s{source.r, source.g, source.b};
    if (linear) {
      if (!sourcePremultiplied) {
        s = s * sourceAlpha;
      } else if (sourceAlpha <= 0) {
        s = {};
      }
    } else {
      // With gamma 2.4, a premultiplied 0.25 at alpha 0.5 is straight 0.5, which decodes to 0.189
      // and contributes 0.095; decoding 0.25 directly would give 0.036.
      if (sourcePremultiplied) s = sourceAlpha > 0 ? s * (1 / sourceAlpha) : V{};
      s = decode(s, encoding) * sourceAlpha;
    }
    if (!isFinite(s)) throw std::invalid_argument("Nonfinite source color");
    const double f = 1 - alpha;
    color = color + f * s;
    // Planet alpha 0.25 over source alpha 0.5 gives 0.25 + 0.5 * 0.75 = 0.625.
    alpha = alpha + sourceAlpha * f;
  }

  if (linear) {
    if (!outputPremultiplied) color = alpha > 0 ? color * (1 / alpha) : V{};
  } else {
    // Zero alpha has no straight colour to recover, so it yields black instead of a division by
    // zero.
    V c = alpha > 0 ? encode(color * (1 / alpha), encoding) : V{};
    if (outputPremultiplied) c = c * alpha;
    color = c;
  }

  const Pixel out{static_cast<float>(color.x), static_cast<float>(color.y), static_cast<float>(color.z),
                  static_cast<float>(alpha)};
  // The floats are tested as well, since a finite double such as 1e39 does not fit in one.
  if (!isFinite(color) || !std::isfinite(out.r) || !std::isfinite(out.g) || !std::isfinite(out.b) ||
      !std::isfinite(out.a)) {
    throw std::invalid_argument("Color exceeds finite float32 output range");
  }
  return out;
}

}  // namespace planets::color
