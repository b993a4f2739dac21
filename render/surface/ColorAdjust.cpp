#include "render/surface/ColorAdjust.h"

#include <algorithm>
#include <cmath>

namespace planets {
namespace {

// Weights of red and blue in a weighted sum of three channels; green takes
// the rest. Sums are formed around green so that r = g = b maps exactly to g.
struct ChannelWeights {
  double red;
  double blue;
};

constexpr ChannelWeights rec709Luminance{0.21263900587151, 0.072192315360734};
constexpr ChannelWeights rec2020Luminance{0.262700212011267, 0.059301716469862};

double weighted(V c, ChannelWeights w) { return c.y + w.red * (c.x - c.y) + w.blue * (c.z - c.y); }

// A colour matrix whose rows each sum to one, applied in the grey-preserving form.
struct GreyPreservingMatrix {
  ChannelWeights rows[3];
  V apply(V c) const { return {weighted(c, rows[0]), weighted(c, rows[1]), weighted(c, rows[2])}; }
};

constexpr GreyPreservingMatrix rec709ToRec2020{{{0.627403895934699, 0.043313065687417183},
                                                {0.069097289358232, 0.011362315566309173},
                                                {0.016391438875150224, 0.8955952532476239}}};
constexpr GreyPreservingMatrix rec2020ToRec709{{{1.6604910021084343, -0.07284986331988494},
                                                {-0.12455047452159064, -0.008349422604369465},
                                                {-0.018150763354905213, 1.118729661362913}}};

V saturate(V c, double saturation, double vibrance, ChannelWeights luminance, bool limit) {
  if (saturation == 100 && vibrance == 0) {
    return c;
  }
  const double y = weighted(c, luminance);
  const double mn = std::min({c.x, c.y, c.z});
  const double mx = std::max({c.x, c.y, c.z});
  const double top = std::max(std::fabs(mx), std::fabs(mn));
  const double chroma = top > 0 ? std::clamp((mx - mn) / top, 0.0, 1.0) : 0.0;
  const double u = vibrance / 100;
  const double muted = 1 - chroma;
  const double vibranceGain = u >= 0 ? 1 + 2 * u * (muted * muted) : 1 + u;
  double k = saturation / 100 * vibranceGain;
  // Keep non-negative channels non-negative; a colour that is already
  // negative somewhere is left to widen.
  if (mn >= 0 && y > mn) {
    k = std::min(k, y / (y - mn));
  }
  if (limit && mx > y) {
    k = std::min(k, (std::max(mx, 1.0) - y) / (mx - y));
  }
  const V out{y + k * (c.x - y), y + k * (c.y - y), y + k * (c.z - y)};
  // When the lower cap binds, the channel it lands on 0 can come out a
  // rounding error below; negative radiance must not follow from that.
  if (mn >= 0) {
    return {std::max(out.x, 0.0), std::max(out.y, 0.0), std::max(out.z, 0.0)};
  }
  return out;
}

}  // namespace

V adjustColor(V color, double saturation, double vibrance, bool limit) {
  return saturate(color, saturation, vibrance, rec709Luminance, limit);
}

V adjustRenderedColor(V color, double saturation, double vibrance, int gamut) {
  if (gamut == 0 || (saturation == 100 && vibrance == 0)) {
    return saturate(color, saturation, vibrance, rec709Luminance, false);
  }
  const V wide = rec709ToRec2020.apply(color);
  return rec2020ToRec709.apply(saturate(wide, saturation, vibrance, rec2020Luminance, false));
}

}  // namespace planets
