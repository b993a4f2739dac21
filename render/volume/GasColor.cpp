#include <algorithm>
#include <cmath>

#include "render/Renderer.h"
#include "render/Smoothstep.h"

namespace planets {
namespace {

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

V mix(V a, V b, double t) { return (1 - t) * a + t * b; }

// The point (a hx, b hy, a hz): band features are stretched along the
// latitude axis by a larger frequency on y.
V stretched(V h, double a, double b) { return {a * h.x, b * h.y, a * h.z}; }

// A bump of flat top and steep sides around a latitude.
double plateau(double y, double centre, double width) {
  const double t = (y - centre) / width;
  const double t2 = t * t;
  return std::exp(-t2 * t2);
}

}  // namespace

// Layered like the real decks: bands bent by jets and eddies, then small
// ovals, the storm oval, composition patches and haze on top. The storm's
// outline is measured on the unwarped direction so that it keeps its shape;
// its textures flow with the warped one.
V Renderer::gasColor(V p, double sampleFootprint) const {
  const Settings& s = settings;
  const double fp = sampleFootprint > 0 ? sampleFootprint : footprint;
  const double turbulence = s.turbulence;
  const double bands = s.bands;
  const double contrast = s.gasContrast;
  const double detail = s.detail;
  const double haze = s.gasHaze;
  const double variation = s.gasColorVariation;
  const double storm = s.storm;
  const V low = fromRgb(s.low);
  const V high = fromRgb(s.high);
  const V warm = fromRgb(s.gasWarm);
  const V cool = fromRgb(s.gasCool);

  // Jets turn the warped direction about the spin axis, fading out toward
  // the poles.
  const V w = warpVortices(p, gasVortices);
  const double jet = 1 - smoothstep(0.65, 0.98, std::fabs(w.y));
  const double turn = (0.35 * std::sin(13 * w.y) + 0.15 * std::sin(31 * w.y)) * jet * turbulence;
  const double ct = std::cos(turn);
  const double st = std::sin(turn);
  const V q{w.x * ct + w.z * st, w.y, w.z * ct - w.x * st};

  const V q13 = 13 * q;
  const double a1 = fbm(q13, 4, fp);
  const double a2 = fbm(q13 + V{7, 3, 8}, 4, fp);
  const double a3 = fbm(q13 + V{2, 8, 4}, 4, fp);
  const double g = 0.11 * turbulence;
  const V warped{q.x + g * (a1 - 0.5), w.y + g * (a2 - 0.5), q.z + g * (a3 - 0.5)};
  const V h = warped / std::max(length(warped), 1e-12);

  // Band coordinate and profile: two raised belts, a darker equator, lighter
  // poles and a slow noise along the band coordinate.
  const double y = w.y + turbulence * jet *
                             (0.11 * (fbm(stretched(h, 6, 13), 5, fp) - 0.5) +
                              0.022 * (fbm(stretched(h, 25, 65), 6, fp) - 0.5));
  const double b = bands * y;
  const double ja = 0.5 + 0.25 * std::sin(0.6 * std::sin(7 * y) + 0.86 * b) +
                    0.12 * std::sin(1.61 * b + 1.3);
  const double j = 0.68 * ja + 0.52 * (plateau(y, 0.24, 0.092) + plateau(y, -0.29, 0.1)) -
                   0.3 * plateau(y, 0, 0.12) + 0.12 * std::fabs(p.y) +
                   0.44 * (fbm(V{3.1, 3.8 * b, 7.2}, 5, fp) - 0.5);
  const double edge = fbm(stretched(h, 18, 125), 6, fp);
  const double n = clamp01(j) + turbulence * (0.38 * (edge - 0.5) +
                                              0.12 * (fbm(stretched(h, 42, 240), 5, fp) - 0.5));
  const double m = contrast * (clamp01(n) - 0.43) * 1.7 + 0.43;
  const double lowWeight = clamp01(m);

  const double blueBand = contrast * 0.42 * std::exp(-std::pow((y - 0.1) / 0.065, 2)) *
                          smoothstep(0.52, 0.67, fbm(stretched(h, 17, 75), 5, fp));
  const V c0 = blueBand * mix(low, V{0.17, 0.23, 0.29}, 0.7) +
               (1 - blueBand) * (lowWeight * low + (1 - lowWeight) * high);

  // Fine texture, and small bright ovals only in low-dominated bands.
  const double texture =
      1 + (1 - haze) * detail * (0.3 * (edge - 0.5) + 0.26 * (fbm(100 * h, 6, fp) - 0.5));
  const double ovals = 0.55 * detail *
                       smoothstep(0.51, 0.65, fbm(stretched(h, 68, 92) + V{7, 19, 3}, 5, fp)) *
                       smoothstep(0.42, 0.61, fbm(stretched(h, 16, 31) + V{5, 8, 12}, 4, fp)) *
                       smoothstep(0.25, 0.65, m) * (1 - 0.75 * haze);
  V c = (1 - ovals) * texture * c0 + ovals * high;

  // The storm oval: a reddish core, a bright collar and a textured ring.
  const Vortex& oval = gasVortices.front();
  const double d = dot(p, oval.centre);
  if (d > 0.85) {
    const double u = dot(p, oval.east) / oval.radiusA;
    const double v = dot(p, oval.north) / oval.radiusB;
    const double r = std::sqrt(u * u + v * v);
    if (r < 1.8) {
      const double theta = std::atan2(v, u);
      const double rr = r * (1 + 0.085 * std::sin(3 * theta + 0.8) + 0.045 * std::sin(5 * theta - 1.1)) +
                        0.3 * (fbm(29 * h, 5, fp) - 0.5) + 0.11 * (fbm(82 * h, 5, fp) - 0.5);
      const double collar = std::exp(-std::pow((rr - 1.1) / 0.115, 2));
      const double ring = smoothstep(0.8, 1.2, rr) * (1 - smoothstep(1.25, 1.8, rr));
      const double coreTexture =
          0.04 + 0.44 * (0.55 * fbm(stretched(h, 48, 80), 6, fp) +
                         0.45 * fbm(V{100 * p.x + 3, 110 * p.y + 8, 100 * p.z + 4}, 5, fp));
      const V core = V{1.12, 0.94, 0.83} * mix(mix(low, high, coreTexture), warm, 0.65 * variation);
      c = mix(c, core, storm * (1 - smoothstep(0.72, 1.08, rr)));
      const double billows = smoothstep(0.36, 0.64, fbm(stretched(h, 45, 130), 5, fp));
      c = mix(c, high, storm * collar * (0.09 + 0.3 * billows));
      c = mix(c, high, 0.13 * storm * ring * billows);
    }
  }

  // Warm patches favour the low bands, cool ones the high bands.
  const double warmPatch = 0.62 * variation * lowWeight *
                           smoothstep(0.38, 0.64, fbm(stretched(h, 9, 27) + V{8, 3, 11}, 5, fp));
  const double coolPatch = 0.42 * variation * (1 - lowWeight) *
                           smoothstep(0.43, 0.64, fbm(stretched(h, 14, 38) + V{2, 17, 6}, 5, fp));
  c = mix(mix(c, warm, warmPatch), cool, coolPatch);

  const double veil = haze * (0.35 + 0.25 * fbm(stretched(h, 4, 9), 4, fp));
  c = mix(c, mix(low, high, 0.69), veil);

  // Redder low latitudes, bluer high ones; the band ripple fades once the
  // bands are finer than the sample.
  const double zonal = s.zonalHaze;
  if (zonal > 0) {
    const double ay = std::fabs(y);
    const double highLatitude = smoothstep(0.42, 0.92, ay);
    const double lowLatitude = 1 - smoothstep(0.08, 0.48, ay);
    const double fade = 1 - smoothstep(0.18, 0.65, 4 * bands * fp);
    const double ripple = 0.97 + 0.06 * fade * (0.5 + 0.5 * std::cos(0.7 * std::sin(19 * y) + 4 * b));
    const V tint{1 + 0.07 * lowLatitude - 0.17 * highLatitude, 1 - 0.025 * highLatitude,
                 1 - 0.12 * lowLatitude + 0.15 * highLatitude};
    c = (zonal * ripple) * (tint * c) + (1 - zonal) * c;
  }
  return c;
}

}  // namespace planets
