#pragma once

#include "scene/Frame.h"
#include "scene/Vector.h"

// The timeline colour encodings, by the option index of the "encoding" choice:
//   0 "Rec.709 gamma 2.4"                  pure power 2.4, Rec.709
//   1 "sRGB"                               sRGB curve, Rec.709
//   2 "Linear Rec.709"                     linear, Rec.709
//   3 "DaVinci Wide Gamut / Intermediate"  DaVinci Intermediate, DaVinci Wide Gamut
//   4 "ACEScct"                            ACEScct, ACES AP1
//   5 "ACEScg"                             linear, ACES AP1
//   6 "Linear Rec.2020"                    linear, Rec.2020
namespace planets::color {

// Encoded values to linear light, each component alike; no curve is clamped.
// Indices without a curve (the linear ones and any other) pass values through.
V decode(V value, int encoding);

// Linear light to encoded values; the inverse of decode.
V encode(V value, int encoding);

// One output pixel: the rendered planet (premultiplied linear Rec.709) weighted
// by `weight`, brought to the timeline's primaries and laid over the decoded
// source in linear light (unless layerOnly), then encoded for the output.
// Throws std::invalid_argument for an encoding index outside 0..6, a source
// that decodes to a non-finite colour, or a result that no finite float holds.
Pixel composite(const Pixel& planet, const Pixel& source, int encoding, bool sourcePremultiplied,
                bool outputPremultiplied, bool layerOnly, double weight);

}  // namespace planets::color
