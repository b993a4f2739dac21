#include "render/volume/CloudNoise.h"

#include <algorithm>
#include <cmath>

#include "render/Hash.h"
#include "render/Smoothstep.h"

namespace planets::cloud_noise {
namespace {

// Lattice multipliers of the three axes.
constexpr std::uint32_t latticeX = 0x9e3779b9u;
constexpr std::uint32_t latticeY = 0x85ebca6bu;
constexpr std::uint32_t latticeZ = 0xc2b2ae35u;

// The floored coordinate as the wrapping 32-bit lattice index; going through
// 64 bits keeps the conversion defined beyond the 32-bit range.
std::uint32_t latticeIndex(double floored) {
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(floored));
}

double cornerValue(std::uint32_t seed, std::uint32_t i, std::uint32_t j, std::uint32_t k) {
  const std::uint32_t h = hash32(seed ^ i * latticeX ^ j * latticeY ^ k * latticeZ);
  return static_cast<double>(h >> 8) * 0x1p-24;
}

double blendWeight(double f) {
  const double t = std::clamp(f, 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// Inlined into the octave loop, which then keeps the point in registers
// instead of passing it through memory for every octave.
inline double latticeNoise(V p, std::uint32_t seed) {
  const double fi = std::floor(p.x);
  const double fj = std::floor(p.y);
  const double fk = std::floor(p.z);
  const std::uint32_t i = latticeIndex(fi);
  const std::uint32_t j = latticeIndex(fj);
  const std::uint32_t k = latticeIndex(fk);
  const double wx = blendWeight(p.x - fi);
  const double wy = blendWeight(p.y - fj);
  const double wz = blendWeight(p.z - fk);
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

}  // namespace

double noise(V p, std::uint32_t seed) { return latticeNoise(p, seed); }

double rotatedFbm(V p0, std::uint32_t base, int octaves, double footprint) {
  const double reach = footprint * std::max(length(p0), 1.0);
  V p = p0;
  double amplitude = 1;
  double scale = 1;
  double sum = 0;
  double amplitudeSum = 0;
  for (int k = 0; k < octaves; ++k) {
    if (reach * scale >= 1) {
      // This octave and every finer one are fully faded to their mean.
      for (; k < octaves; ++k) {
        sum += amplitude * 0.5;
        amplitudeSum += amplitude;
        amplitude *= 0.53;
      }
      break;
    }
    const double keep = 1 - smoothstep(0.3, 1, reach * scale);
    // A fully faded octave is its mean whatever the noise says.
    double value = 0.5;
    if (keep != 0) {
      value = 0.5 + (latticeNoise(p, base + 8317u * static_cast<std::uint32_t>(k)) - 0.5) * keep;
    }
    sum += amplitude * value;
    amplitudeSum += amplitude;
    p = 2.03 * rotate(p) + V{7.13, -3.71, 5.39};
    amplitude *= 0.53;
    scale *= 2.03;
  }
  return sum / amplitudeSum;
}

}  // namespace planets::cloud_noise
