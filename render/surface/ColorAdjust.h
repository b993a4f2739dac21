#pragma once

#include "scene/Vector.h"

namespace planets {

// Material grade applied to every material colour before lighting:
// saturation (percent, 100 unchanged, 0 grey) and vibrance (percent around 0;
// positive boosts muted colours and spares vivid ones, negative reduces colour
// evenly) around Rec.709 luminance. Neutral colours stay exactly neutral, a
// non-negative channel never goes below 0 and, with limit set, the top channel
// never rises above the larger of 1 and its input. Saturation 100 with
// vibrance 0 returns the colour untouched, whatever its values.
V adjustColor(V color, double saturation, double vibrance, bool limit);

// Final grade of the finished planet: the same saturation and vibrance
// without the upper cap, so highlights above 1 stay. Gamut 0 works in Rec.709
// primaries, any other value in Rec.2020; input and result are linear Rec.709.
V adjustRenderedColor(V color, double saturation, double vibrance, int gamut);

}  // namespace planets
