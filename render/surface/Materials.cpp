#include <algorithm>
#include <cmath>

#include "render/Renderer.h"
#include "render/Smoothstep.h"
#include "render/surface/ColorAdjust.h"
#include "render/surface/EarthLand.h"
#include "render/surface/SurfaceMap.h"

namespace planets {
namespace {

V mix(V a, V b, double t) { return (1 - t) * a + t * b; }

// Wet lowlands, dry plains, highlands and cold high ground, by a wetness
// noise with a dry belt near 25 degrees of latitude.
V climateZones(const Renderer& r, V p, double e, double footprint) {
  const V low = fromRgb(r.settings.low);
  const V high = fromRgb(r.settings.high);
  const double n = r.fbm(3.1 * p + V{7, 13, 2}, 6, footprint);
  const double y = std::fabs(p.y);
  const double dryBelt = (y - 0.42) / 0.18;
  const double m = 0.5 + 3.4 * (n - 0.5) + 0.12 * (1 - y) - 0.18 * std::exp(-dryBelt * dryBelt);
  const double wet = smoothstep(0.29, 0.73, m);
  const double alpine = smoothstep(0.57, 0.69, e);
  const double cold = smoothstep(0.25, 0.7, y) * smoothstep(0.61, 0.72, e);
  const V ground = wet * (V{0.85, 1.06, 0.78} * low) + (1 - wet) * (V{1.1, 0.9, 0.72} * high);
  const V highland =
      (1 - 0.8 * alpine) * ground + 0.8 * alpine * (0.7 * high + V{0.084, 0.081, 0.075});
  return cold * V{0.8, 0.84, 0.85} + (1 - cold) * highland;
}

// Dark basin floors take the low colour, fresh ejecta the high colour.
V craterTint(const Renderer& r, V p, V fields, double footprint) {
  const V low = fromRgb(r.settings.low);
  const V high = fromRgb(r.settings.high);
  const double n = r.fbm(11 * p + V{6, 2, 8}, 5, footprint);
  const double dark = 0.93 * Renderer::SurfaceMap::mask(fields);
  const double ejecta = std::min(Renderer::SurfaceMap::ejecta(fields), 0.55);
  const double g = 0.74 + 0.26 * n;
  return ejecta * high + (1 - ejecta) * (dark * low + (1 - dark) * g * high);
}

// Ice crust with darker, ocean-stained fault troughs.
V iceCrust(const Renderer& r, V p, V fields, double footprint) {
  const V low = fromRgb(r.settings.low);
  const V high = fromRgb(r.settings.high);
  const double n = r.fbm(3.5 * p + V{14, 5, 9}, 5, footprint);
  const double fault = 0.65 * Renderer::SurfaceMap::mask(fields);
  const double blotch = smoothstep(0.36, 0.66, n);
  const double height = Renderer::SurfaceMap::elevation(fields);
  const double brightness = 0.94 + 0.12 * smoothstep(0.42, 0.56, height);
  const V crust = 0.25 * blotch * low + (1 - 0.25 * blotch) * high;
  const V trough = 0.65 * (V{0.48, 0.31, 0.19} * high) + 0.35 * fromRgb(r.settings.ocean);
  return brightness * ((1 - fault) * crust + fault * trough);
}

// Open water, turning turquoise over shallow shelves.
V waterColor(const Renderer& r, V p, double e, double footprint) {
  const Settings& s = r.settings;
  const V ocean = fromRgb(s.ocean);
  const double shallow =
      0.65 * s.terrainDiversity * (1 - smoothstep(0.008, 0.07, std::max(s.sea - e, 0.0)));
  const double n = r.fbm(5 * p + V{2, 8, 13}, 4, footprint);
  const double a = 0.85 + 0.3 * n;
  const V shelf{1.1 * ocean.x, 2.4 * ocean.y + 0.012, 1.5 * ocean.z + 0.008};
  return a * ((1 - shallow) * ocean + shallow * shelf);
}

}  // namespace

V Renderer::materialAt(V p, double& elevationOut, double& waterOut, double sampleFootprint) const {
  const Settings& s = settings;
  const bool rocky = s.kind == 0;
  const bool icy = s.kind == 2;
  // A gas giant's colour is its cloud deck's, at the datum and without water,
  // varied at strength 0.65.
  if (s.kind == 1) {
    elevationOut = 0.5;
    waterOut = 0;
    return adjustColor(variedMaterial(gasColor(p, sampleFootprint), p, 0.65, sampleFootprint),
                       s.materialSaturation, s.materialVibrance, true);
  }

  // The ice crust and the crater tint read the surface fields at p, and so
  // does elevation() when the footprint is positive: one look-up serves both.
  const bool readsFields = icy || surfaceMap;
  const V fields = readsFields ? surfaceFields(p, sampleFootprint) : V{};
  double e = readsFields && sampleFootprint > 0 ? fields.x : elevation(p, sampleFootprint);
  double water = rocky && s.sea > 0 ? smoothstep(e - 0.018, e + 0.018, s.sea) : 0;

  // Earth's coastlines: land and sea floor at fixed heights, keeping only a
  // little of the terrain's relief.
  if (rocky && s.geography == 1) {
    const double land = earthLand(p, sampleFootprint);
    const double landHeight = 0.63 + 0.22 * (e - 0.5);
    const double floorHeight = 0.3 + 0.18 * (e - 0.5);
    water = (1 - land) * smoothstep(floorHeight - 0.018, floorHeight + 0.018, s.sea) +
            land * smoothstep(landHeight - 0.018, landHeight + 0.018, s.sea);
    e = (1 - land) * floorHeight + land * landHeight;
  }

  V c;
  if (icy) {
    c = iceCrust(*this, p, fields, sampleFootprint);
  } else {
    c = mix(fromRgb(s.low), fromRgb(s.high), smoothstep(0.32, 0.72, e));
    if (rocky && s.sea > 0 && s.terrainDiversity > 0) {
      c = mix(c, climateZones(*this, p, e, sampleFootprint), s.terrainDiversity);
    }
    if (surfaceMap) {
      c = mix(c, craterTint(*this, p, fields, sampleFootprint), smoothstep(0, 0.06, s.craters));
    }
    const double n = s.detail != 0 ? fbm(85 * p, 4, sampleFootprint) : 0;
    c *= 0.75 + 0.5 * s.detail * n;
  }

  if (water > 0) c = water * waterColor(*this, p, e, sampleFootprint) + (1 - water) * c;

  // Polar caps reach further towards the equator on high ground.
  if (s.ice > 0) {
    const double h = 1 - 0.65 * s.ice;
    const double cap = smoothstep(h - 0.04, h + 0.04, std::fabs(p.y) + 0.15 * (e - 0.5));
    c = (1 - cap) * c + cap * V{0.78, 0.85, 0.88};
    water *= 1 - cap;
  }

  c = variedMaterial(c, p, 1, sampleFootprint);
  elevationOut = e;
  waterOut = water;
  return adjustColor(c, s.materialSaturation, s.materialVibrance, true);
}

V Renderer::variedMaterial(V colour, V p, double strength, double sampleFootprint) const {
  const Settings& s = settings;
  if (s.hueVariation == 0 && s.saturationVariation == 0 && s.valueVariation == 0) return colour;

  const double a = 3 * (fbm(3.7 * p + V{19, 3, 8}, 5, sampleFootprint) - 0.5);
  const double b = 3 * (fbm(17 * p + V{4, 17, 9}, 5, sampleFootprint) - 0.5);
  const double h = (0.33 * a + 0.12 * b) * s.hueVariation * strength;
  const double nc = fbm(6.1 * p + V{2, 5, 21}, 5, sampleFootprint);

  // Warm or cool the colour a little, then turn its hue about the grey axis.
  const V tinted{colour.x * (1 + 0.28 * h), colour.y * (1 - 0.06 * h), colour.z * (1 - 0.32 * h)};
  const double k = 1 / std::sqrt(3.0);
  const V axis{k, k, k};
  const double ch = std::cos(h);
  const V turned =
      tinted * ch + cross(axis, tinted) * std::sin(h) + axis * (dot(axis, tinted) * (1 - ch));
  V c{std::max(turned.x, 0.0), std::max(turned.y, 0.0), std::max(turned.z, 0.0)};

  // Neither factor may turn negative: a negative saturation would mirror
  // the colour through grey and a negative brightness flip its sign, both
  // leaving negative channels.
  const double saturation = std::max(0.0, 1 + 3 * s.saturationVariation * strength * (nc - 0.5));
  c = adjustColor(c, 100 * saturation, 0, true);
  const double brightness = std::max(0.0, 1 + (0.35 * a + 0.45 * b) * strength * s.valueVariation);
  return c * brightness / std::max({1.0, brightness * c.x, brightness * c.y, brightness * c.z});
}

// A subtle tint by the weather: convective cloud loses a little more red than
// blue, calm cloud a little more blue than red; high cloud keeps a fifth of
// that tint. Without a weather grid every cell reads zero convection.
V Renderer::cloudAlbedo(V p) const {
  const Settings& s = settings;
  const V colour = fromRgb(s.cloudColor);
  if (s.cloudTintVariation <= 0) {
    return adjustColor(colour, s.materialSaturation, s.materialVibrance, true);
  }
  const V q = toWeather(p);
  const double convection = cloudLookup(q / std::max(length(q), 1e-12)).convection;
  const double d = std::clamp(2 * (convection - 0.5), -1.0, 1.0);
  const double high = 0.8 * smoothstep(1.05, 1.35, (length(p) - 1) / s.cloudHeight);
  const double tau = s.cloudTintVariation;
  const V factors{1 - (0.018 + 0.012 * d) * tau, 1 - 0.012 * tau, 1 - (0.018 - 0.012 * d) * tau};
  return adjustColor(high * colour + (1 - high) * (factors * colour), s.materialSaturation,
                     s.materialVibrance, true);
}

}  // namespace planets
