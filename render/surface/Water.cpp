/*
 * Computes how a wind-roughened ocean reflects the sun. For a surface point, oceanSun gets the
 * wind direction and two slope widths from oceanSlopes, then sums windWaterBRDF over directions
 * across the sun's disc, dimming each by clouds, rings, moons and the air. windWaterBRDF combines
 * waterFresnel, a Beckmann spread of wave slopes and waveShadowing. oceanBRDF is a separate model
 * with equal roughness in all directions, and sampleWindNormal draws random wave normals from the
 * same Beckmann slopes.
 */
#include "render/surface/Water.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/Renderer.h"

namespace planets {
namespace {

constexpr double pi = std::numbers::pi;
// waterFresnel also holds the square of this as a literal, so the two must change together.
constexpr double waterIndex = 1.333;

V normalized(V v) { return v / std::max(length(v), 1e-12); }

// Smith shadowing of a Beckmann surface, in the rational fit.
double beckmannLambda(double a) {
  // The fit's numerator is already slightly negative at 1.6, about -0.0006, so the cut keeps the
  // result from going below zero.
  if (a >= 1.6) return 0;
  return (1 - 1.259 * a + 0.396 * a * a) / (3.535 * a + 2.181 * a * a);
}

}  // namespace

double waterFresnel(double cosine) {
  const double c = std::clamp(cosine, 0.0, 1.0);
  // The cosine of the refracted angle; 1.776889 is the index squared.
  const double a = std::sqrt(std::max(0.0, 1 - (1 - c * c) / 1.776889));
  const double rs = (c - waterIndex * a) / (c + waterIndex * a);
  const double rp = (waterIndex * c - a) / (waterIndex * c + a);
  // The mean of both polarisations: about 0.02 looking straight down and 1 at grazing incidence.
  return 0.5 * (rs * rs + rp * rp);
}

double windWaterBRDF(V n, V t, V l, V v, double sx, double sy) {
  const double nl = dot(n, l);
  const double nv = dot(n, v);
  // Besides skipping directions below the surface, this keeps the final division by nl * nv away
  // from zero.
  if (nl <= 0 || nv <= 0) return 0;
  const V h = (l + v) / std::max(length(l + v), 1e-12);
  const double nh = dot(n, h);
  if (nh <= 0) return 0;
  const V b = cross(n, t);

  // Divided by nh below, these become the wave slopes along and across the wind, in units of their
  // widths. When h equals n the distribution peaks at 1 / (pi * sx * sy).
  const double ht = dot(h, t) / sx;
  const double hb = dot(h, b) / sy;
  const double nh2 = nh * nh;
  const double distribution = std::exp(-(ht * ht + hb * hb) / nh2) / (pi * sx * sy * nh2 * nh2);
  const double fresnel = waterFresnel(dot(v, h));
  const double shadowing =
      1 / (1 + waveShadowing(n, t, b, l, sx, sy) + waveShadowing(n, t, b, v, sx, sy));
  return fresnel * distribution * shadowing / (4 * nl * nv);
}

double waveShadowing(V n, V t, V b, V d, double sx, double sy) {
  const double along = sx * dot(d, t);
  const double across = sy * dot(d, b);
  // For d along n both projected widths vanish; the floor then makes the ratio huge and the
  // shadowing term 0.
  return beckmannLambda(dot(n, d) / std::max(std::sqrt(along * along + across * across), 1e-14));
}

double oceanBRDF(V n, V l, V v, double roughness, double widening) {
  const double nl = dot(n, l);
  const double nv = dot(n, v);
  if (nl <= 0 || nv <= 0) return 0;
  const V h = (l + v) / std::max(length(l + v), 1e-12);
  const double width = 0.18 * roughness * roughness + 0.015;
  // The GGX width squared, with half the widening added in quadrature. Even at roughness 0 the
  // base width is 0.015, so the highlight stays finite.
  const double alpha2 = width * width + 0.25 * widening * widening;
  const double nh = std::max(dot(n, h), 0.0);
  const double denominator = (alpha2 - 1) * nh * nh + 1;
  const double distribution = alpha2 / (pi * denominator * denominator);
  const double fresnel = waterFresnel(dot(v, h));
  const auto lambda = [&](double mu) {
    return (std::sqrt(1 + alpha2 * (1 - mu * mu) / (mu * mu)) - 1) / 2;
  };
  const double shadowing = 1 / (1 + lambda(nl) + lambda(nv));
  return fresnel * distribution * shadowing / (4 * nl * nv);
}

V sampleWindNormal(V n, V t, double sx, double sy, double u1, double u2) {
  // At u = 1 the logarithm would be infinite; this limit caps rho at about 5.9. An input of 0
  // gives rho = 0 and returns n itself.
  const double u = std::clamp(u1, 0.0, 0.999999999999999);
  const double rho = std::sqrt(-std::log1p(-u));
  const double phi = 2 * pi * u2;
  const double along = sx * rho * std::cos(phi);
  const double across = sy * rho * std::sin(phi);
  return normalized(n + along * t + across * cross(n, t));
}

void Renderer::oceanSlopes(V p, V& wind, double& sx, double& sy) const {
  const Settings& s = settings;
  const V up = std::fabs(p.y) < 0.99 ? V{0, 1, 0} : V{1, 0, 0};
  const V east = normalized(cross(up, p));
  const V north = cross(p, east);

  // Patches of stronger and calmer wind, and the wind turning with them.
  const double w = 3 * (fbm(s.oceanWindScale * p + V{11, 7, 3}, 5) - 0.5);
  const double v2 = fbm(3 * s.oceanWindScale * p + V{2, 13, 5}, 4);
  // The exponential keeps the speed positive however the noise falls, and a patchiness of 0 makes
  // it exactly 1, leaving the roughness term alone.
  const double speed = std::exp((0.9 * (v2 - 0.5) + 1.4 * w) * s.oceanPatchiness) *
                       (18 * s.roughness * s.roughness + 0.1);
  const double angle = (35 * w * s.oceanPatchiness + s.oceanWindAngle) * pi / 180;
  wind = toWorld(normalized(std::cos(angle) * east + std::sin(angle) * north));

  // Cox-Munk slope variances, doubled into Beckmann widths; the pixel
  // footprint widens them so that a glint never shrinks below a pixel.
  const double fp2 = 0.25 * footprint * footprint;
  // The constant terms keep both widths above zero, as windWaterBRDF divides by them. With speed
  // 0.1 and no footprint they are about 0.051 and 0.080.
  sx = std::sqrt(2 * (0.00316 * speed + 0.001) + fp2);
  sy = std::sqrt(2 * (0.00192 * speed + 0.003) + fp2);
}

// Takes the same point twice: p in world space for light and shadows, local in the body frame so
// that the wind pattern turns with the planet.
V Renderer::oceanSun(V p, V local) const {
  const Settings& s = settings;
  if (s.intensity <= 0) return {};
  V wind;
  double sx = 0;
  double sy = 0;
  oceanSlopes(local, wind, sx, sy);

  const V L = sunDirection;
  const V up = std::fabs(L.y) < 0.9 ? V{0, 1, 0} : V{1, 0, 0};
  const V t1 = normalized(cross(up, L));
  const V t2 = cross(L, t1);

  // Samples spread over the sun's disc in rings of equal solid angle, turned
  // by the golden angle; draft quality looks at the centre only.
  const int quality = static_cast<int>(s.quality);
  const int count = quality == 0 ? 1 : (quality == 1 ? 4 : 12);
  const double rings = quality == 1 ? 4 : 12;
  const double cosRadius = std::cos(s.sunDiameter * pi / 360);
  const int cloudSteps = quality == 2 ? 16 : 8;
  const V light{s.lightColor[0], s.lightColor[1], s.lightColor[2]};
  const V view{0, 0, 1};

  V sum;
  for (int k = 0; k < count; ++k) {
    // Equal steps in the cosine cover equal solid angles, so all samples weigh the same. With 4
    // rings they sit at 1/8, 3/8, 5/8 and 7/8 of the way from the centre's cosine to the edge's.
    const double mu = quality == 0 ? 1 : 1 - (k + 0.5) * (1 - cosRadius) / rings;
    const double sigma = std::sqrt(std::max(0.0, 1 - mu * mu));
    const double azimuth = 2.399963229728653 * k;
    const V d = normalized(mu * L + sigma * (std::cos(azimuth) * t1 + std::sin(azimuth) * t2));
    const double c = dot(p, d);
    if (c <= 0) continue;
    const double f = windWaterBRDF(p, wind, d, view, sx, sy);
    // Tested before the cloud, ring and moon queries, so directions with no visible glint skip
    // that work.
    if (f < 1e-10) continue;
    const double cloud = std::exp(-cloudSunDepth(p, cloudSteps, d));
    const double ring = ringShadow(p, d);
    const double moon = moonRayVisibility(p, d, -1);
    sum += c * f * moon * ring * cloud * (light * sunTransmission(p, d));
  }
  // Divides by the full count, so skipped samples count as dark and the glint fades as the disc
  // sinks below the local horizon.
  return sum * s.intensity * pi / count;
}

}  // namespace planets
