#include "render/Noise.h"

#include <cmath>
#include <limits>

#include "render/Renderer.h"
#include "render/Smoothstep.h"

namespace planets {
namespace {

// Lattice index of a floored coordinate, as the wrapping 32-bit integer the
// corner hash multiplies. Going through 64 bits keeps the conversion defined
// for coordinates beyond the 32-bit range.
std::uint32_t latticeIndex(double floored) {
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(floored));
}

double cornerValue(std::uint32_t seed, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  const std::uint32_t h = hash32(seed ^ (a * 73856093u) ^ (b * 19349663u) ^ (c * 83492791u));
  return static_cast<double>(h) / 4294967295.0;
}

double clampUnit(double x) { return x < 0 ? 0 : (x > 1 ? 1 : x); }

// Smoothstep weight of a cell offset already in [0, 1].
double blendWeight(double f) { return f * f * (3 - 2 * f); }

// Fade of one octave whose lattice cell the footprint covers by `cells`: none
// up to 0.3 of a cell, complete at a whole cell. A NaN ratio means no fade.
double octaveFade(double cells) { return smoothstep(0.3, 1, cells); }

}  // namespace

double noise(V p, std::uint32_t seed) {
  const double fi = std::floor(p.x);
  const double fj = std::floor(p.y);
  const double fk = std::floor(p.z);
  const std::uint32_t i = latticeIndex(fi);
  const std::uint32_t j = latticeIndex(fj);
  const std::uint32_t k = latticeIndex(fk);
  const double wx = blendWeight(clampUnit(p.x - fi));
  const double wy = blendWeight(clampUnit(p.y - fj));
  const double wz = blendWeight(clampUnit(p.z - fk));
  const double ux = 1 - wx;
  const double uy = 1 - wy;
  const double uz = 1 - wz;
  return cornerValue(seed, i, j, k) * (ux * uy * uz) +
         cornerValue(seed, i + 1, j, k) * (wx * uy * uz) +
         cornerValue(seed, i, j + 1, k) * (ux * wy * uz) +
         cornerValue(seed, i + 1, j + 1, k) * (wx * wy * uz) +
         cornerValue(seed, i, j, k + 1) * (ux * uy * wz) +
         cornerValue(seed, i + 1, j, k + 1) * (wx * uy * wz) +
         cornerValue(seed, i, j + 1, k + 1) * (ux * wy * wz) +
         cornerValue(seed, i + 1, j + 1, k + 1) * (wx * wy * wz);
}

double fractalNoise(V p, int octaves, double footprint, std::uint32_t seed) {
  if (octaves <= 0) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  // footprint * scale estimates the sample's size in this octave's cells;
  // points inside the unit sphere fade as if they lay on it.
  double scale = std::fmax(length(p), 1.0);
  double amplitude = 0.5;
  double sum = 0;
  double amplitudeSum = 0;
  for (int i = 0; i < octaves; ++i) {
    const double keep = 1 - octaveFade(footprint * scale);
    double value = 0.5;
    if (keep > 0) {
      const std::uint32_t octaveSeed = seed + 101u * static_cast<std::uint32_t>(i);
      value = 0.5 + (noise(p, octaveSeed) - 0.5) * keep;
    }
    sum += amplitude * value;
    amplitudeSum += amplitude;
    p = {2.03 * p.x + 13.1, 2.03 * p.y + 7.9, 2.03 * p.z + 19.3};
    amplitude /= 2;
    scale *= 2.03;
  }
  return sum / amplitudeSum;
}

double Renderer::fbm(V p, int octaves, double sampleFootprint) const {
  const double width = sampleFootprint > 0 ? sampleFootprint : footprint;
  return fractalNoise(p, octaves, width, truncatedSeed(settings.seed));
}

double Renderer::baseElevation(V p, double sampleFootprint) const {
  const double width = sampleFootprint > 0 ? sampleFootprint : footprint;
  // Domain warp: three low-frequency sums displace the point before the
  // terrain sum, which bends continents away from the lattice axes.
  const V warpPoint = 2.1 * p;
  const double w1 = fbm(warpPoint + V{3, 1, 4}, 3, width);
  const double w2 = fbm(warpPoint + V{7, 8, 2}, 3, width);
  const double w3 = fbm(warpPoint + V{2, 9, 5}, 3, width);
  const V q = settings.scale * p + 0.8 * V{w1 - 0.5, w2 - 0.5, w3 - 0.5};
  const int octaves = 5 + static_cast<int>(3 * settings.detail);
  return fbm(q, octaves, width);
}

}  // namespace planets
