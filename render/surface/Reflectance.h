#pragma once

#include "scene/Vector.h"

namespace planets {

// Rough diffuse (Oren-Nayar) BRDF of land, per steradian. n is the unit
// surface normal, l the unit direction to the sun, v the unit direction to
// the viewer. Roughness 0 gives the Lambertian 1/pi for every lit geometry;
// where the model's albedo term A + B/2 exceeds 1 it is divided out.
// Zero when the sun or the viewer is at or below the horizon.
double roughDiffuseBRDF(V n, V l, V v, double roughness);

// Particulate (Hapke-style) BRDF of dusty airless ground for one colour
// channel: single scattering with a forward-leaning phase function, an
// opposition surge towards zero phase and a multiple-scattering term.
// mu0 and mu are the cosines of the incidence and emission angles, cosPhase
// the cosine of the angle between the sun and view directions. Zero when the
// albedo or either cosine is not positive.
double regolithBRDF(double albedo, double mu0, double mu, double cosPhase);

// regolithBRDF for each channel of an albedo, exactly; the terms of the
// geometry alone are found once for the three.
V regolithBRDF(V albedo, double mu0, double mu, double cosPhase);

}  // namespace planets
