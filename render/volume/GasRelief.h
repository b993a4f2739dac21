#pragma once

#include <vector>

#include "render/Renderer.h"

namespace planets {

// The cloud-top height of a gas giant on a lat-long grid of the body frame,
// with its chain of filtered levels: level l has w = 2048 >> l columns and
// w/2 + 1 rows (row 0 at latitude -90 degrees, the last row at +90, column c
// at longitude (c/w - 0.5)*360 degrees), texel (r, c) at element r*w + c,
// nine levels down to 8 x 5. Heights are in units of the deck's noise,
// centred on 0. Immutable once published: the process-wide cache and any
// number of renders share it.
struct Renderer::GasHeightMap {
  std::vector<std::vector<float>> levels;
};

// Reflectance of a finite-depth cloud deck for one colour channel, per
// steradian: single scattering through a two-lobe phase function plus a
// multiple-scattering term, both saturating with the optical depth tau.
// mu0 and mu are the cosines of the sun and view directions against the deck
// normal, cosPhase the cosine between the sun and view directions. Zero when
// the albedo, either cosine or tau is not positive; an albedo above 1 counts
// as 1.
double gasCloudBRDF(double albedo, double mu0, double mu, double cosPhase, double tau);

// gasCloudBRDF for each channel of an albedo, exactly; the terms of the
// geometry and depth alone are found once for the three.
V gasCloudBRDF(V albedo, double mu0, double mu, double cosPhase, double tau);

}  // namespace planets
