#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <numbers>

#include "render/Renderer.h"
#include "render/Smoothstep.h"
#include "render/volume/Atmosphere.h"

namespace planets {
namespace {

constexpr double pi = std::numbers::pi;

// Henyey-Greenstein phase function, normalised over the sphere, written with
// the forward lobe's and the backward lobe's constants as they are used.
double forwardLobe(double c) { return 0.4224 / (4 * pi * std::pow(1.5776 - 1.52 * c, 1.5)); }
double backwardLobe(double c) {
  return 0.8775000000000001 / (4 * pi * std::pow(1.1225 + 0.7 * c, 1.5));
}

}  // namespace

// The camera is orthographic: the view ray is (x, y, z) with z falling away
// from the viewer. The ray is cut at every sphere where the media change
// character and each piece is stepped a fixed number of times, with the
// exact transmittance of a homogeneous step; no early exit and no jitter, so
// the result is a fixed function of the ray and the prepared maps.
Pixel Renderer::participatingMedia(Pixel in, double x, double y, double inscatterScale,
                                   double dayWeight) const {
  const Settings& s = settings;
  const double H = s.cloudHeight;
  const double A = s.atmoHeight;

  // The shell: the top of the air or of the clouds, whichever is higher.
  const double R0 = std::max(s.atmosphere > 0 ? 1 + 8 * A : 1.0, s.clouds > 0 ? 1 + 1.5 * H : 1.0);
  const double rho2 = x * x + y * y;
  if (rho2 >= R0 * R0) return in;
  const double zTop = std::sqrt(R0 * R0 - rho2);
  const double zEnd = rho2 < 1 ? std::sqrt(1 - rho2) : -zTop;

  // Break list: the two ends and every crossing of the cloud bounds and of
  // the air's shells, nearest the viewer first; equal depths are kept.
  std::array<double, 22> breaks{};
  std::size_t count = 0;
  breaks[count++] = zTop;
  breaks[count++] = zEnd;
  const double cloudBottom = 1 + 0.16 * H;
  const double cloudTop = 1 + 1.5 * H;
  for (const double R : {cloudBottom, 1 + H, cloudTop, 1 + 0.15 * A, 1 + 0.5 * A, 1 + A,
                         1 + 2 * A, 1 + 3.2 * A, 1 + 5 * A, 1 + 8 * A}) {
    if (!(R * R > rho2)) continue;
    const double zc = std::sqrt(R * R - rho2);
    if (zEnd < zc && zc < zTop) breaks[count++] = zc;
    if (zEnd < -zc && -zc < zTop) breaks[count++] = -zc;
  }
  std::sort(breaks.begin(), breaks.begin() + count, std::greater<>());

  // Constants of the call. mu is the cosine between the sunlight's travel
  // and the direction towards the viewer.
  const V L = sunDirection;
  const double mu = -L.z;
  const double rayleighPhase = 0.1875 * (1 + mu * mu);
  const double aerosolPhase = 0.4224 / (4 * std::pow(1.5776 - 1.52 * mu, 1.5));
  const double c = std::clamp(mu, -1.0, 1.0);
  const double cloudPhase = 0.8 * forwardLobe(c) + 0.2 * backwardLobe(c);
  const bool cloudsOn = s.kind != 1 && s.clouds > 0;
  const double k = 8 * s.cloudDepth / (1.34 * H);
  const V light = fromRgb(s.lightColor);
  const V o = toLocal({x, y, 0});
  const V e = toLocal({0, 0, 1});
  const int quality = static_cast<int>(s.quality);
  const int cloudSteps = quality == 0 ? 8 : quality == 1 ? 24 : 40;
  const int airSteps = quality == 0 ? 4 : quality == 1 ? 8 : 14;
  const AirModel air(*this);
  // p . L = (x L.x + y L.y) + z L.z, summed in that order.
  const double sunAcross = x * L.x + y * L.y;
  // Without the day fade every sample weighs exactly inscatterScale.
  const bool fade = dayWeight != 0;

  std::array<double, 3> T{1, 1, 1};
  std::array<double, 3> C{0, 0, 0};
  double Ta = 1;

  for (std::size_t i = 0; i + 1 < count; ++i) {
    const double z0 = breaks[i];
    const double z1 = breaks[i + 1];
    // Shells that meet give a segment of no length, whose steps change
    // nothing: each adds 0 and multiplies by exp(0) = 1.
    if (z0 == z1) continue;
    const double zm = (z0 + z1) / 2;
    const double rm = std::sqrt(zm * zm + rho2);
    const bool cloudSegment = cloudBottom < rm && rm < cloudTop;
    const bool cloudy = cloudSegment && cloudsOn;
    const int n = cloudSegment ? cloudSteps : airSteps;
    const double dz = (z0 - z1) / n;

    for (int j = 0; j < n; ++j) {
      const double z = z0 - (j + 0.5) * dz;
      const V p{x, y, z};
      // |p|, with x^2 + y^2 summed first as in length().
      const double r = std::sqrt(z * z + rho2);
      const V q = cloudsOn ? o + z * e : V{};

      double d = 0;
      if (cloudy) d = filteredCloudDensity(q, 0.65 * footprint / std::max(std::fabs(z) / r, 0.1));
      const AirSample medium = air.at(std::max(r - 1, 0.0), rayleighPhase, aerosolPhase);
      const double dk = d * k;
      const std::array<double, 3> sigma{medium.extinction.x + dk, medium.extinction.y + dk,
                                        medium.extinction.z + dk};
      if (std::max({sigma[0], sigma[1], sigma[2]}) <= 0) continue;

      const double pL = sunAcross + z * L.z;
      V S = light * air.sunTransmission(p, r, pL, L);
      // Every use of S is scaled by the intensity: without sunlight the
      // shadowing factors would only multiply zeros, and without a cloud-sun
      // grid each would be a march.
      if (dot(S, S) > 0 && s.intensity > 0) {
        const double v = (cloudsOn ? cachedCloudSun(q) : 1) * moonVisibility(p, L, -1);
        S = v * S;
      }
      V J = s.intensity * medium.scatter * S;
      if (dk > 0) {
        // The ring shades the cloud's direct sunlight only.
        const V a = cloudAlbedo(q);
        const V I = cloudIndirect(q);
        const double g = ringShadow(p);
        const V ambient{s.ambient, s.ambient, s.ambient};
        J += (dk * a) * (ambient + I + S * (g * cloudPhase * pi * s.intensity));
      }

      const double w =
          fade ? (smoothstep(-0.03, 0.3, pL / r) * dayWeight + 1 - dayWeight) * inscatterScale
               : inscatterScale;
      const std::array<double, 3> source{J.x, J.y, J.z};
      double m = 1;
      for (std::size_t ch = 0; ch < 3; ++ch) {
        const double x0 = -sigma[ch] * dz;
        // A channel that sends no light here adds nothing to C (the night
        // side), so its step integral is not needed.
        if (source[ch] != 0) {
          const double f = sigma[ch] > 0 ? -std::expm1(x0) / sigma[ch] : dz;
          C[ch] += w * T[ch] * f * source[ch];
        }
        const double step = std::exp(x0);
        T[ch] *= step;
        m = std::min(m, step);
      }
      Ta *= 1 - (1 - m) * w;
    }
  }

  const double alpha = 1 - (1 - static_cast<double>(in.a)) * Ta;
  return {static_cast<float>(in.r * T[0] + C[0]), static_cast<float>(in.g * T[1] + C[1]),
          static_cast<float>(in.b * T[2] + C[2]), static_cast<float>(alpha)};
}

Pixel Renderer::atmosphereLayer(Pixel in, double x, double y, double inscatterScale,
                                double dayWeight) const {
  return participatingMedia(in, x, y, inscatterScale, dayWeight);
}

}  // namespace planets
