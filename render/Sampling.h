#pragma once

#include "scene/Frame.h"

namespace planets {

// Premultiplied "over": top + (1 - top.a) * bottom per channel, alpha
// included. 1 - top.a is formed in float, the rest in double, the result
// rounded to float.
Pixel over(Pixel top, Pixel bottom);

}  // namespace planets
