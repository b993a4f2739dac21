#pragma once

#include <cstdint>

#include "scene/Vector.h"

// The cloud code's own lattice noise. It shares its name with the core noise
// but not its hash or value mapping, so it lives in a namespace of its own
// and no unit includes both declarations.
namespace planets::cloud_noise {

// Value noise in [0, 1): each lattice point carries the top 24 bits of its
// hash, blended trilinearly with smoothstep weights.
double noise(V p, std::uint32_t seed);

// The fractal sum of 3, 4 or 5 octaves of noise from the first point p0:
// octave k sits at p_k, p_{k+1} = 2.03 (M p_k) + (7.13, -3.71, 5.39) with M a
// fixed near-rotation, uses seed base + 8317 k and weighs 0.53^k. An octave
// finer than the footprint (in planet radii) fades to its mean 0.5, judged by
// the length of p0 for every octave. Returns a value in [0, 1].
double rotatedFbm(V p0, std::uint32_t base, int octaves, double footprint);

// The near-rotation M of rotatedFbm, which the cloud fields also apply.
inline V rotate(V p) {
  return {0.844 * p.x - 0.293 * p.y + 0.449 * p.z, 0.449 * p.x + 0.844 * p.y - 0.293 * p.z,
          -0.293 * p.x + 0.449 * p.y + 0.844 * p.z};
}

}  // namespace planets::cloud_noise
