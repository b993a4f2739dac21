#include "render/Rings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "render/Hash.h"
#include "render/Renderer.h"
#include "render/Smoothstep.h"
#include "render/surface/ColorAdjust.h"

namespace planets {
namespace {

using RingLight = Renderer::RingLight;

// Radius samples across the ring, both edges included.
constexpr int ringSamples = 8193;

double clamp01(double x) { return x >= 0 ? std::min(1.0, x) : 0; }

double square(double x) { return x * x; }

// Smooth 1-D lattice noise in [0, 1]: hashed values at the integers, blended
// with the smoothstep polynomial. Lattice indices wrap as 32-bit unsigned.
double ringNoise(double t, std::uint32_t seed) {
  const double cell = std::floor(t);
  const auto i = static_cast<std::uint32_t>(static_cast<std::int32_t>(cell));
  const double f = clamp01(t - cell);
  const double h0 = hash32(seed ^ i) / 4294967295.0;
  const double h1 = hash32(seed ^ (i + 1)) / 4294967295.0;
  return h0 + f * f * (3 - 2 * f) * (h1 - h0);
}

RingLight operator+(const RingLight& a, const RingLight& b) {
  return {a.direct + b.direct, a.ambientLight + b.ambientLight, a.alpha + b.alpha,
          a.sunOpacity + b.sunOpacity};
}
RingLight operator-(const RingLight& a, const RingLight& b) {
  return {a.direct - b.direct, a.ambientLight - b.ambientLight, a.alpha - b.alpha,
          a.sunOpacity - b.sunOpacity};
}
RingLight operator*(double s, const RingLight& a) {
  return {s * a.direct, s * a.ambientLight, s * a.alpha, s * a.sunOpacity};
}
RingLight operator/(const RingLight& a, double s) {
  return {a.direct / s, a.ambientLight / s, a.alpha / s, a.sunOpacity / s};
}

// The halved level below s: a [1/4, 1/2, 1/4] filter on every second sample,
// the first sample mirrored onto itself and the last held.
std::vector<float> halved(const std::vector<float>& s) {
  const std::size_t n = s.size();
  std::vector<float> next((n - 1) / 2 + 1);
  next[0] = static_cast<float>(0.25 * s[0] + 0.5 * s[0] + 0.25 * s[1]);
  for (std::size_t j = 1; j < next.size(); ++j) {
    next[j] = static_cast<float>(0.25 * s[2 * j - 1] + 0.5 * s[2 * j] +
                                 0.25 * s[std::min(2 * j + 1, n - 1)]);
  }
  return next;
}

}  // namespace

double ringSingleScatter(double tau, double muView, double muSun, bool sameSide) {
  if (tau <= 0 || muView <= 0 || muSun <= 0) return 0;
  if (sameSide) {
    return -std::expm1(-tau * (1 / muSun + 1 / muView)) * muSun / (muView + muSun);
  }
  const double a = tau / muView;
  const double sunDepth = tau / muSun;
  // A view so grazing that its slant depth overflows would form inf/inf
  // below; its limit keeps the sun-side attenuation alone.
  if (std::isinf(a)) return std::exp(-sunDepth);
  const double f = a - sunDepth;
  if (std::fabs(f) < 1e-5) return (1 + 0.5 * f + f * f / 6) * a * std::exp(-a);
  return -std::expm1(-std::fabs(f)) * std::exp(-std::min(sunDepth, a)) * a / std::fabs(f);
}

// The ring depends on the radius alone, so everything a ray or a shadow
// needs is tabulated once along it: lighting records with their running
// integral (a box filter of any width in constant time), halved depth levels
// for the transmittance of slanted rays, and the projected ellipse.
void Renderer::prepareRings() {
  const Settings& s = settings;
  if (s.rings == 0 || s.ringOpacity == 0 || !(s.ringInner < s.ringOuter)) return;
  const V N = ringNormal;
  const V L = sunDirection;
  const Frame& fr = frame;

  ringSpanX = std::hypot(N.y, N.z);
  ringSpanY = std::hypot(N.x, N.z);
  if (std::fabs(N.z) > 1e-10) {
    ringShear = -N.x * N.y / (ringSpanX * ringSpanY);
    ringAspect = std::fabs(N.z) / (ringSpanX * ringSpanY);
    const double px = fr.pixelAspect / (fr.renderScaleX * radiusPixels);
    const double py = 1 / (fr.renderScaleY * radiusPixels);
    ringFootprint = 0.5 * std::hypot(std::hypot(px, py),
                                     (std::fabs(px * N.x) + std::fabs(py * N.y)) / std::fabs(N.z));
  }

  ringLight.assign(ringSamples, RingLight{});
  ringLightIntegral.assign(ringSamples, RingLight{});
  std::vector<float> depth(ringSamples);

  const double span = s.ringOuter - s.ringInner;
  const double du = span / (ringSamples - 1);
  const double sunUp = clamp01((L.z + 1) / 2);
  const double kPhase = 0.55 + 0.45 * (sunUp * sunUp * sunUp * sunUp);
  const V base = 0.76 * fromRgb(s.ringColor) + 0.24 * V{0.72, 0.70, 0.65};
  const std::uint32_t b = truncatedSeed(s.seed);
  const double muView = std::fabs(N.z);
  const double NL = dot(N, L);
  const double muSun = std::fabs(NL);
  const bool sameSide = N.z * NL > 0;
  const V light = fromRgb(s.lightColor);
  const bool saturn = s.ringStructure == 1;
  const double g = s.ringGap;
  const double gw = s.ringGapWidth;

  for (int i = 0; i < ringSamples; ++i) {
    const double u = i / 8192.0;
    const double x = s.ringBands * u;

    const double edgeIn = smoothstep(0, 0.008, u);
    const double edgeOut = 1 - smoothstep(0.993, 1, u);
    const double gapCut = gw > 0 ? smoothstep(0.4 * gw, 0.6 * gw, std::fabs(u - g)) : 1;
    const double bands = 0.5 + 0.34 * ringNoise(x, b + 6302) +
                         0.22 * ringNoise(2.73 * x, b + 6308) +
                         0.12 * ringNoise(6.31 * x, b + 6314);
    const double clumps = 0.7 + 0.55 * ringNoise(17 * u, b + 6291);
    const double k0 = 0.48 + 0.38 * ringNoise(0.21 * x, b + 6392) +
                      0.2 * ringNoise(0.57 * x, b + 6394) + 0.08 * ringNoise(1.37 * x, b + 6398);

    double tauExact = 0;
    double k = k0;
    if (!saturn) {
      const double innerFade = 0.12 + 0.88 * smoothstep(0.1, 0.24, u);
      const double densityStep = 1 - 0.4 * smoothstep(g - 0.015, g + 0.09, u);
      const double narrowGap = 1 - 0.78 * std::exp(-square((u - 0.88) / 0.0035));
      tauExact = s.ringOpacity * edgeIn * edgeOut * gapCut * bands * clumps * innerFade *
                 densityStep * narrowGap;
    } else {
      // The faint inner ring ends at 0.36 g; the division between the two
      // bright rings lies at g.
      const double a = smoothstep(0.36 * g - 0.005, 0.36 * g + 0.005, u);
      const double c = smoothstep(g - 0.01, g + 0.01, u);
      const double e = smoothstep(0.36 * g, g, u);
      const double inner = 0.07 + 0.2 * smoothstep(0.72, 0.82, ringNoise(28 * u, b + 6382));
      const double middle = 0.85 + 0.82 * e + 0.4 * ringNoise(22 * u, b + 6306);
      const double outer = 0.38 + 0.21 * ringNoise(18 * u, b + 6374);
      const double profile = a * (c * outer + (1 - c) * middle) + (1 - a) * inner;
      const double outerGap =
          1 - 0.87 * std::exp(-square((u - (g + 0.79 * (1 - g))) / 0.0027));
      tauExact = s.ringOpacity * edgeIn * edgeOut * gapCut * bands * clumps * profile * outerGap;
      k = k0 * (0.82 + 0.22 * a - 0.12 * c);
    }
    depth[i] = static_cast<float>(tauExact);
    const double tau = depth[i];

    // The colour varies with the radius only.
    const double rho = s.ringInner + u * span;
    const V albedo = adjustColor(variedMaterial(base, {4 * rho, 3.7, 0.8}, 0.45, du),
                                 s.materialSaturation, s.materialVibrance, true);
    const V A = k * albedo;

    RingLight& record = ringLight[i];
    record.alpha = N.z == 0 ? 0 : -std::expm1(-tau / muView);
    const double S = ringSingleScatter(tau, muView, muSun, sameSide);
    record.direct = s.intensity * kPhase * S * (light * A);
    record.ambientLight = s.ambient * record.alpha * A;
    record.sunOpacity = -std::expm1(-tau / std::max(muSun, 1e-8));
    if (i > 0) {
      ringLightIntegral[i] = ringLightIntegral[i - 1] + 0.5 * (ringLight[i] + ringLight[i - 1]);
    }
  }

  ringDepthLevels.push_back(std::move(depth));
  while (ringDepthLevels.back().size() >= 18) {
    ringDepthLevels.push_back(halved(ringDepthLevels.back()));
  }
}

Renderer::RingLight Renderer::filteredRing(double rho, double width) const {
  if (ringLight.size() < 2) return {};
  const std::size_t n = ringLight.size();
  const double M = static_cast<double>(n - 1);
  const double scale = M / (settings.ringOuter - settings.ringInner);
  const double t = (rho - settings.ringInner) * scale;
  const double w = width * scale;
  // Positions are held inside [0, M] by comparisons, so that even a NaN
  // lands on a table entry.
  const auto clampToTable = [M](double y) { return y > 0 ? std::min(y, M) : 0.0; };
  const auto cell = [n](double y) {
    return std::min(static_cast<std::size_t>(std::floor(y)), n - 2);
  };

  if (!(w >= 1e-4)) {
    const double y = clampToTable(t);
    const std::size_t k = cell(y);
    const double f = y - static_cast<double>(k);
    return ringLight[k] + f * (ringLight[k + 1] - ringLight[k]);
  }
  // The exact integral of the interpolated records from sample 0 to y.
  const auto integral = [&](double y) {
    const std::size_t k = cell(y);
    const double f = y - static_cast<double>(k);
    return ringLightIntegral[k] + f * (ringLight[k] + 0.5 * f * (ringLight[k + 1] - ringLight[k]));
  };
  const double lo = clampToTable(t - w / 2);
  const double hi = clampToTable(t + w / 2);
  // Divided by the whole width: a window reaching past an edge averages in
  // the empty space beyond it.
  return (integral(hi) - integral(lo)) / w;
}

double Renderer::ringLookup(const std::vector<std::vector<float>>& levels, double rho,
                            double sampleFootprint) const {
  const double inner = settings.ringInner;
  const double outer = settings.ringOuter;
  if (levels.empty() || !(rho > inner) || !(rho < outer)) return 0;
  if (sampleFootprint <= 0) sampleFootprint = footprint;
  const double u = (rho - inner) / (outer - inner);
  const double g = static_cast<double>(levels[0].size() - 1) * sampleFootprint / (outer - inner);
  const double top = static_cast<double>(levels.size() - 1);
  const double lod = std::clamp(std::log2(std::max(g, 1.0)), 0.0, top);
  const auto l0 = static_cast<std::size_t>(lod);
  const std::size_t l1 = std::min(l0 + 1, levels.size() - 1);
  const double fl = lod - static_cast<double>(l0);
  const auto value = [u](const std::vector<float>& level) {
    const std::size_t n = level.size();
    const double t = u * static_cast<double>(n - 1);
    const std::size_t k = std::min(static_cast<std::size_t>(t), n - 2);
    const double f = t - static_cast<double>(k);
    return (1 - f) * level[k] + f * level[k + 1];
  };
  return (1 - fl) * value(levels[l0]) + fl * value(levels[l1]);
}

double Renderer::ringDensity(double rho, double sampleFootprint) const {
  return ringLookup(ringDepthLevels, rho, sampleFootprint);
}

// The sun's disc seen from p, projected into the ring plane, filters the
// ring's sun opacity together with the pixel's footprint.
double Renderer::ringShadow(V p) const {
  if (ringLight.empty()) return 1;
  const V N = ringNormal;
  const V L = sunDirection;
  const double NL = dot(N, L);
  if (std::fabs(NL) < 1e-8) return 1;
  const double t = -dot(N, p) / NL;
  if (t <= 0.001) return 1;
  const double rho = length(p + t * L);
  const double w =
      std::hypot(footprint, t * settings.sunDiameter * std::numbers::pi / 180 / std::fabs(NL));
  if (settings.ringInner >= rho + 0.5 * w || rho - 0.5 * w >= settings.ringOuter) return 1;
  return 1 - clamp01(filteredRing(rho, w).sunOpacity);
}

double Renderer::ringShadow(V p, V d) const {
  if (settings.rings == 0) return 1;
  const double Nd = dot(ringNormal, d);
  if (std::fabs(Nd) < 1e-6) return 1;
  const double t = -dot(ringNormal, p) / Nd;
  if (t <= 0.001) return 1;
  // The slant factor is limited, so a grazing ray meets a finite depth.
  return std::exp(-ringDensity(length(p + t * d), 0) / std::max(std::fabs(Nd), 0.06));
}

}  // namespace planets
