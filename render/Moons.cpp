#include "render/Moons.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>

#include "render/Renderer.h"
#include "render/Smoothstep.h"
#include "render/surface/Reflectance.h"
#include "scene/Presets.h"

namespace planets {
namespace {

constexpr double pi = std::numbers::pi;

double radians(double degrees) { return degrees * pi / 180; }

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

// The settings of one moon; the three blocks are laid out alike.
struct MoonBlock {
  double Settings::*style;
  double Settings::*size;
  double Settings::*distance;
  double Settings::*orbit;
  double Settings::*inclination;
  double Settings::*node;
  double Settings::*speed;
  double Settings::*rotation;
  double Settings::*spin;
  double Settings::*tilt;
  double Settings::*seed;
  double Settings::*saturation;
  double Settings::*brightness;
  double Settings::*relief;
  double Settings::*craters;
  double Settings::*weathering;
  double (Settings::*tint)[3];
};

constexpr std::array<MoonBlock, 3> moonBlocks{{
    {&Settings::moon1Style, &Settings::moon1Size, &Settings::moon1Distance, &Settings::moon1Orbit,
     &Settings::moon1Inclination, &Settings::moon1Node, &Settings::moon1Speed,
     &Settings::moon1Rotation, &Settings::moon1Spin, &Settings::moon1Tilt, &Settings::moon1Seed,
     &Settings::moon1Saturation, &Settings::moon1Brightness, &Settings::moon1Relief,
     &Settings::moon1Craters, &Settings::moon1Weathering, &Settings::moon1Tint},
    {&Settings::moon2Style, &Settings::moon2Size, &Settings::moon2Distance, &Settings::moon2Orbit,
     &Settings::moon2Inclination, &Settings::moon2Node, &Settings::moon2Speed,
     &Settings::moon2Rotation, &Settings::moon2Spin, &Settings::moon2Tilt, &Settings::moon2Seed,
     &Settings::moon2Saturation, &Settings::moon2Brightness, &Settings::moon2Relief,
     &Settings::moon2Craters, &Settings::moon2Weathering, &Settings::moon2Tint},
    {&Settings::moon3Style, &Settings::moon3Size, &Settings::moon3Distance, &Settings::moon3Orbit,
     &Settings::moon3Inclination, &Settings::moon3Node, &Settings::moon3Speed,
     &Settings::moon3Rotation, &Settings::moon3Spin, &Settings::moon3Tilt, &Settings::moon3Seed,
     &Settings::moon3Saturation, &Settings::moon3Brightness, &Settings::moon3Relief,
     &Settings::moon3Craters, &Settings::moon3Weathering, &Settings::moon3Tint},
}};

// The preset each style starts from: "Cratered rock" the cratered moon,
// "Fractured ice" the frozen ocean, "Red mineral" the red desert,
// "Volcanic" the volcanic world.
constexpr std::array<int, 4> stylePresets{1, 6, 2, 7};

// The moon's own scene: its style's materials with its own seed, spin,
// relief, craters and weathering, lit by the planet's sun and stripped of
// everything a moon does not carry.
Settings moonScene(const Settings& planet, const MoonBlock& m) {
  const Settings base = preset(stylePresets[static_cast<int>(planet.*m.style)]);
  Settings s = base;
  s.seed = planet.*m.seed;
  s.rotation = planet.*m.rotation;
  s.spin = planet.*m.spin;
  s.tilt = planet.*m.tilt;
  s.clouds = 0;
  s.atmosphere = 0;
  s.rings = 0;
  s.moonCount = 0;
  s.oceanReflections = 0;
  s.longitude = 0;
  s.latitude = 0;
  s.radius = planet.radius;
  s.quality = planet.quality;
  s.relief = std::min(planet.*m.relief * base.relief, 2.0);
  s.craters = planet.*m.craters * base.craters;
  s.weathering = planet.*m.weathering;
  s.sunDiameter = planet.sunDiameter;
  s.materialSaturation = planet.*m.saturation;
  s.materialVibrance = 0;
  return s;
}

}  // namespace

V orbitPosition(double radius, double angle, double inclination, double node) {
  const double a = radians(std::remainder(angle, 360));
  const double i = radians(inclination);
  const double o = radians(std::remainder(node, 360));
  const double ca = std::cos(a), sa = std::sin(a);
  const double ci = std::cos(i), si = std::sin(i);
  const double co = std::cos(o), so = std::sin(o);
  return {radius * ca * co - radius * sa * ci * so, radius * ca * so + radius * sa * ci * co,
          radius * sa * si};
}

double sphereVisibility(V p, V d, V centre, double radius, double sunRadius) {
  const V v = centre - p;
  const double d2 = dot(v, v);
  const double dist = std::sqrt(d2);
  if (radius >= dist) return 0;
  const double t = dot(v, d);
  const double tp = std::max(t, 0.0);
  const double cone = dist * sunRadius + radius;
  if (d2 - tp * tp > cone * cone + 1e-12 * d2) return 1;

  const double theta = std::acos(std::clamp(t / dist, -1.0, 1.0));
  const double alpha = std::asin(clamp01(radius / dist));
  const double s = sunRadius;
  if (theta >= alpha + s) return 1;
  if (alpha >= theta + s) return 0;
  if (s >= alpha + theta) return std::max(0.0, 1 - alpha * alpha / (s * s));

  // Partial overlap: the lens shared by two discs with centres delta apart.
  const double delta = std::max(theta, 1e-15);
  const double phiS =
      std::acos(std::clamp((delta * delta + s * s - alpha * alpha) / (2 * delta * s), -1.0, 1.0));
  const double phiA = std::acos(
      std::clamp((delta * delta + alpha * alpha - s * s) / (2 * delta * alpha), -1.0, 1.0));
  const double kite = (-delta + s + alpha) * (delta + s - alpha) * (delta - s + alpha) *
                      (delta + s + alpha);
  const double overlap = s * s * phiS + alpha * alpha * phiA - 0.5 * std::sqrt(std::max(0.0, kite));
  return clamp01(1 - overlap / (pi * s * s));
}

// Places each moon for the frame's time and builds its nested renderer here,
// on the constructing thread: pixel workers only ever read finished moons.
void Renderer::prepareMoons() {
  activeMoons = static_cast<int>(settings.moonCount);
  if (activeMoons <= 0) return;
  for (int k = 0; k < activeMoons; ++k) {
    const MoonBlock& m = moonBlocks[k];
    MoonBody& moon = moons[k];
    const double size = settings.*m.size;
    moon.radius = size;
    moon.brightness = settings.*m.brightness;
    moon.tint = fromRgb(settings.*m.tint);

    // The orbit never lets the moon touch the planet.
    const double orbitRadius = std::max((size + 1) + 0.02, settings.*m.distance);
    moon.centre = orbitPosition(orbitRadius, settings.*m.speed * frame.seconds + settings.*m.orbit,
                                settings.*m.inclination, settings.*m.node);

    // The moon's frame is the planet's scaled to the moon's radius, so its
    // footprint and level of detail are its own.
    Frame moonFrame = frame;
    moonFrame.height = frame.height * size;
    moon.renderer = std::make_unique<Renderer>(moonScene(settings, m), moonFrame, progress);
  }
}

double Renderer::moonVisibility(V p, V d, int except) const {
  const double sunRadius = settings.sunDiameter * pi / 360;
  double visible = 1;
  for (int k = 0; k < activeMoons; ++k) {
    if (k == except) continue;
    visible *= sphereVisibility(p, d, moons[k].centre, moons[k].radius, sunRadius);
  }
  return visible;
}

double Renderer::moonRayVisibility(V p, V d, int except) const {
  for (int k = 0; k < activeMoons; ++k) {
    if (k == except) continue;
    const V v = moons[k].centre - p;
    const double t = dot(v, d);
    if (t > 0 && moons[k].radius * moons[k].radius > dot(v, v) - t * t) return 0;
  }
  return 1;
}

// The moon's own renderer gives the ground (material, relief, terrain
// shadow, lava); the planet's sun lights it, eclipsed by the planet, the
// other moons and the ring, and the planet's light fills its night side.
V Renderer::shadeMoon(int k, V q) const {
  const MoonBody& moon = moons[k];
  const Renderer& m = *moon.renderer;
  const Settings& s = settings;
  const V L = sunDirection;
  const double sunRadius = s.sunDiameter * pi / 360;

  const V local = m.toLocal(q);
  const double fp = m.surfaceFootprint(q);
  double elevationHere = 0;
  double water = 0;
  const V albedo = m.materialAt(local, elevationHere, water, fp);
  const V n = m.toWorld(m.surfaceNormal(local, fp, 0));
  const V P = moon.centre + moon.radius * q;

  V sun;
  if (s.atmosphere > 0) {
    sun = sunTransmission(P);
  } else {
    const double body = sphereVisibility(P, L, V{}, 1, sunRadius);
    sun = {body, body, body};
  }
  const double mu0 = std::max(dot(n, L), 0.0);
  const double mu = std::max(n.z, 0.0);
  const double vis =
      moonVisibility(P, L, k) * ringShadow(P) * m.terrainVisibility(local, m.toLocal(L), fp);
  const V E = planetIrradiance(k, n);
  const double fill = s.planetshine / pi;

  const auto channel = [&](double a, double light, double sunC, double e) {
    return s.intensity * vis * pi * mu0 * regolithBRDF(a, mu0, mu, L.z) * light * sunC +
           s.ambient * a + fill * a * e;
  };
  V colour{channel(albedo.x, s.lightColor[0], sun.x, E.x),
           channel(albedo.y, s.lightColor[1], sun.y, E.y),
           channel(albedo.z, s.lightColor[2], sun.z, E.z)};

  const Settings& ms = m.settings;
  if (ms.kind == 3 && ms.emission > 0) {
    colour += ms.emission * smoothstep(0.4, 0.6, m.fbm(4 * local, 4, 0)) *
              (1 - smoothstep(0.008, 0.035, std::fabs(m.fbm(9 * local, 6, 0) - 0.5))) *
              fromRgb(ms.emissionColor);
  }
  return moon.brightness * (moon.tint * colour);
}

}  // namespace planets
