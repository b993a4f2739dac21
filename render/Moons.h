#pragma once

#include "scene/Vector.h"

namespace planets {

// The point at `angle` degrees along a circular orbit of the given radius,
// tilted by `inclination` degrees out of the image plane (0 face-on, 90
// edge-on) and turned by `node` degrees about the view axis. Both angles are
// reduced to [-180, 180] degrees first, so long timelines keep precision.
V orbitPosition(double radius, double angle, double inclination, double node);

// The fraction of a sun disc of angular radius sunRadius (radians), seen
// from p in the unit direction d, that a sphere of the given radius and
// centre leaves visible, with the discs taken as flat and small: 0 from
// inside the sphere, 1 when it lies clear of the sun's cone.
double sphereVisibility(V p, V d, V centre, double radius, double sunRadius);

}  // namespace planets
