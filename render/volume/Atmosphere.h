#pragma once

#include <algorithm>
#include <cmath>

#include "render/Renderer.h"
#include "scene/Vector.h"

namespace planets {

// The air's per-point functions with everything that depends only on the
// settings worked out once, for callers that evaluate them at many points:
// the same arithmetic, operation for operation, as Renderer::airAtPhase and
// Renderer::sunTransmission, so the results are the same bits.
class AirModel {
 public:
  explicit AirModel(const Renderer& renderer);

  // Renderer::airAtPhase.
  Renderer::AirSample at(double altitude, double rayleighPhase, double aerosolPhase) const {
    if (!present_ || altitude > top_) return {};
    const double z = std::max(altitude, 0.0);
    const double molecular = molecularScale_ * std::exp(-z / scaleHeight_);
    const double aerosol = aerosolScale_ * std::exp(-z / aerosolHeight_);
    const double u = (z - ozoneCentre_) / ozoneWidth_;
    const double ozone = ozoneScale_ * std::exp(-0.5 * u * u) / ozoneDivisor_;
    Renderer::AirSample air;
    air.extinction = {molecular * colour_.x + aerosol + ozone * 0.045,
                      molecular * colour_.y + aerosol + ozone * 0.095,
                      molecular * colour_.z + aerosol + ozone * 0.004};
    const double rayleigh = rayleighPhase * molecular;
    const double mie = aerosolPhase * 0.92 * aerosol;
    air.scatter = {rayleigh * colour_.x + mie, rayleigh * colour_.y + mie,
                   rayleigh * colour_.z + mie};
    return air;
  }

  // Renderer::sunTransmission(p, sun) given r = |p| and pDotSun = p . sun.
  V sunTransmission(V p, double r, double pDotSun, V sun) const;

 private:
  const Renderer& renderer_;
  bool present_;
  double scaleHeight_;
  double top_;
  double molecularScale_;
  double aerosolHeight_;
  double aerosolScale_;
  double ozoneCentre_;
  double ozoneWidth_;
  double ozoneScale_;
  double ozoneDivisor_;
  V colour_;
  double sunRadius_;
  double topRadius_;
};

}  // namespace planets
