#pragma once

#include "scene/Frame.h"
#include "scene/Vector.h"

namespace planets {

// The daylight sky veil over a finished planet pixel: the planet keeps the
// coverage its luminance earns against the sky's (the sky's floored at 0.02),
// dimmed by exp(-3 haze) and tinted by the sky colour; weight blends the
// veiled pixel with the plain one scaled by gain. A pixel whose luminance is
// not above 0 vanishes under the veil.
Pixel daylightLayer(Pixel pixel, double weight, double haze, V skyColor, double gain);

}  // namespace planets
