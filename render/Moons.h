#pragma once

#include "scene/Vector.h"

namespace planets {

// The fraction of a sun disc of angular radius sunRadius (radians), seen
// from p in the unit direction d, that a sphere of the given radius and
// centre leaves visible: 0 from inside the sphere, 1 when it lies clear of
// the sun's cone, the flat overlap of two small discs between.
double sphereVisibility(V p, V d, V centre, double radius, double sunRadius);

}  // namespace planets
