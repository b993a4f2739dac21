#include "render/surface/Reflectance.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace planets {

double roughDiffuseBRDF(V n, V l, V v, double roughness) {
  const double cl = dot(n, l);
  const double cv = dot(n, v);
  if (cl <= 0 || cv <= 0) {
    return 0;
  }
  const double sigma = 0.7 * roughness;
  const double s = sigma * sigma;
  const double a = 1 - 0.5 * s / (s + 0.33);
  const double b = 0.45 * s / (s + 0.09);
  const double sl = std::sqrt(std::max(1 - cl * cl, 0.0));
  const double sv = std::sqrt(std::max(1 - cv * cv, 0.0));
  // Cosine of the azimuth between sun and viewer about the normal; undefined
  // (and irrelevant) when either lies on the normal.
  const double sines = sl * sv;
  const double cosAzimuth = sines > 1e-14 ? std::max((dot(l, v) - cl * cv) / sines, 0.0) : 0.0;
  // alpha is the larger and beta the smaller of the two polar angles.
  const double sinAlpha = cl < cv ? sl : sv;
  const double tanBeta = cl < cv ? sv / cv : sl / cl;
  return (a + b * cosAzimuth * sinAlpha * tanBeta) / (std::numbers::pi * std::max(1.0, a + b / 2));
}

namespace {

// The terms of regolithBRDF that depend on the geometry alone.
struct RegolithGeometry {
  double lobes = 0;     // (1 + surge) * phase
  double spread = 0;    // 4 pi (mu0 + mu)
  double rise0 = 0;     // 1 + 2 mu0
  double rise = 0;      // 1 + 2 mu
};

RegolithGeometry regolithGeometry(double mu0, double mu, double cosPhase) {
  const double c = std::clamp(cosPhase, -1.0, 1.0);
  // Henyey-Greenstein with g = 0.25, peaking with the sun behind the viewer.
  const double phase = 0.9375 / std::pow(1.0625 - 0.5 * c, 1.5);
  // Opposition surge over tan^2 of half the phase angle.
  const double halfTan2 = (1 - c) / std::max(1 + c, 1e-14);
  const double surge = 0.35 / (1 + std::sqrt(std::max(halfTan2, 0.0)) / 0.035);
  return {(1 + surge) * phase, 12.566370614359172 * (mu0 + mu), 1 + 2 * mu0, 1 + 2 * mu};
}

double regolithChannel(double albedo, double mu0, double mu, const RegolithGeometry& g) {
  if (albedo <= 0 || mu0 <= 0 || mu <= 0) {
    return 0;
  }
  const double w = std::min(albedo, 0.98);
  const double gamma = std::sqrt(1 - w);
  const double h0 = g.rise0 / (1 + 2 * gamma * mu0);
  const double h = g.rise / (1 + 2 * gamma * mu);
  return 0.9 * w / g.spread * (g.lobes + h0 * h - 1);
}

}  // namespace

double regolithBRDF(double albedo, double mu0, double mu, double cosPhase) {
  return regolithChannel(albedo, mu0, mu, regolithGeometry(mu0, mu, cosPhase));
}

V regolithBRDF(V albedo, double mu0, double mu, double cosPhase) {
  const RegolithGeometry g = regolithGeometry(mu0, mu, cosPhase);
  return {regolithChannel(albedo.x, mu0, mu, g), regolithChannel(albedo.y, mu0, mu, g),
          regolithChannel(albedo.z, mu0, mu, g)};
}

}  // namespace planets
