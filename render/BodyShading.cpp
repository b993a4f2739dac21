#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/Noise.h"
#include "render/Renderer.h"
#include "render/Smoothstep.h"
#include "render/surface/Reflectance.h"
#include "render/surface/Water.h"
#include "render/volume/GasRelief.h"

namespace planets {
namespace {

constexpr double pi = std::numbers::pi;

V perChannel(V c, auto f) { return {f(c.x), f(c.y), f(c.z)}; }

}  // namespace

// The body point p is also the smooth sphere's outward normal; the viewer
// looks down -z from +z.
V Renderer::shadeBody(V p) const {
  const Settings& s = settings;
  const V local = toLocal(p);
  const double fp = surfaceFootprint(p);
  const V L = sunDirection;
  const bool gas = s.kind == 1;

  double elevationHere = 0;
  double w = 0;
  const V a = materialAt(local, elevationHere, w, fp);

  // A gas giant's deck normal and deck reflectance take the place of the
  // relief normal and the ground's reflectance.
  V n = p;
  if (gas) {
    n = toWorld(gasNormal(local, fp));
  } else if (s.relief > 0 && w < 0.99) {
    n = toWorld(surfaceNormal(local, fp, w));
  }
  const double pL = dot(p, L);
  const double nL = dot(n, L);
  // The sun's and the viewer's cosines to the shading normal, held at 0
  // beyond its horizon.
  const double mu0 = std::max(nL, 0.0);
  const double mu = std::max(n.z, 0.0);

  double vis = ringShadow(p) * moonVisibility(p, L, -1);
  // Without sunlight no shadow map is built and the shadow would only
  // multiply a zero: skipping its marches changes no bit.
  if (!gas && s.clouds > 0 && pL > 0 && s.intensity > 0) vis *= filteredCloudShadow(p, fp);
  const V sunlight = fromRgb(s.lightColor) * sunTransmission(p);

  V direct;
  if (gas) {
    // The deck's optical depth varies along the bands.
    const double tau =
        s.gasOpticalDepth * (0.8 + 0.4 * fbm({7 * local.x, 29 * local.y, 7 * local.z}, 4, fp));
    const double terminator = smoothstep(-0.01, 0.01, pL);
    direct = perChannel(gasCloudBRDF(a, mu0, mu, L.z, tau),
                        [&](double f) { return pi * mu0 * f * terminator; });
  } else {
    // Water takes what the Fresnel reflection leaves into the sea, on the
    // smooth sphere; land follows the relief with a soft terminator.
    const double waterShare = (1 - waterFresnel(p.z)) * std::max(pL, 0.0) * w * 0.22;
    const double landShare = (1 - w) * mu0 * smoothstep(-0.025, 0.025, pL) * pi *
                             roughDiffuseBRDF(n, L, V{0, 0, 1}, s.landRoughness);
    direct = a * (waterShare + landShare);
  }

  if (s.regolith > 0 && w < 1) {
    const double rho = (1 - w) * s.regolith;
    const double tv = terrainVisibility(local, toLocal(L), fp);
    const V dust =
        perChannel(regolithBRDF(a, mu0, mu, L.z), [&](double f) { return pi * mu0 * tv * f; });
    direct = (1 - rho) * direct + rho * dust;
  }

  V colour = sunlight * s.intensity * vis * direct + s.ambient * a;

  if (!gas && w < 1) colour += (1 - w) * s.surfaceSkyLight * (a * skyDiffuse(p));
  if (w > 0) colour += w * (oceanEnvironment(local) + oceanSun(p, local));

  const V emission = fromRgb(s.emissionColor);
  // Lava glows along narrow fissures inside the hotter regions, sun or not.
  if (s.kind == 3 && s.emission > 0) {
    const double fissures = fbm(9 * local, 6);
    const double regions = fbm(4 * local, 4);
    colour += s.emission * smoothstep(0.4, 0.6, regions) *
              (1 - smoothstep(0.008, 0.035, std::fabs(fissures - 0.5))) * emission;
  }
  // City lights on land, clustered by a coarse noise, fading out in daylight.
  if (s.kind == 0 && s.cities > 0) {
    const double m = noise(180 * local, truncatedSeed(s.seed) + 44u);
    const double f = fbm(22 * local, 3);
    colour += 3 * s.cities * (1 - w) * smoothstep(0.71, 0.80, m) * smoothstep(0.5, 0.65, f) *
              (1 - smoothstep(0, 0.2, std::max(pL, 0.0))) * emission;
  }
  return colour;
}

}  // namespace planets
