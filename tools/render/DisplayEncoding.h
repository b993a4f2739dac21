#pragma once

// Between the timeline colour encoding of the plug-in's images and the
// display-encoded values of an 8-bit PNG. Rec.709 gamma 2.4 and sRGB
// timelines are display encoded already and pass unchanged; linear timelines
// get the sRGB curve; the log timelines (DaVinci Intermediate, ACEScct) are
// decoded to linear first. Primaries are never converted: a wide-gamut
// timeline's values are shown as they are.

#include <string>

namespace rendertool {

// The "encoding" choice's option index, 0 to 6; throws std::invalid_argument
// for any other index.
void checkEncoding(int encoding);

// A timeline value to a display value, not yet clamped to 0..1.
double toDisplay(double value, int encoding);

// A display value in 0..1 to the timeline encoding.
double fromDisplay(double value, int encoding);

// How the PNG is written for the encoding, in words, for the tool's messages.
std::string displayRule(int encoding);

}  // namespace rendertool
