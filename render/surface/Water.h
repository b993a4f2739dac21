#pragma once

#include "scene/Vector.h"

namespace planets {

// Unpolarised Fresnel reflectance from air into water (index 1.333) at the
// cosine of the incidence angle, clamped to [0, 1]: about 0.02 head-on, 1 at
// grazing incidence.
double waterFresnel(double cosine);

// Anisotropic Beckmann microfacet BRDF of wind-driven waves, per steradian.
// n is the mean surface normal, t the wind direction (unit, tangent to the
// surface), l and v the unit directions to the light and to the viewer; sx
// and sy are the slope widths along and across the wind. Zero when either
// direction lies at or below the surface.
double windWaterBRDF(V n, V t, V l, V v, double sx, double sy);

// Isotropic GGX water BRDF whose width grows with roughness (0 to 1) and with
// an extra widening (for example a footprint), combined in quadrature. Kept
// as the simple alternative to windWaterBRDF, which the renderer's own
// shading uses.
double oceanBRDF(V n, V l, V v, double roughness, double widening);

// The Smith shadowing term of the wave slopes of windWaterBRDF for the unit
// direction d over the mean normal n, with the wind t and the cross-wind
// b = n x t: 0 for directions well above the slopes, growing towards the
// horizon. Two directions l and v see 1/(1 + waveShadowing(l) +
// waveShadowing(v)) of the facets.
double waveShadowing(V n, V t, V b, V d, double sx, double sy);

// A wave facet normal drawn from the slope distribution of windWaterBRDF
// for two uniform numbers u1, u2 in [0, 1].
V sampleWindNormal(V n, V t, double sx, double sy, double u1, double u2);

}  // namespace planets
