#pragma once

#include <cstdint>

#include "render/Hash.h"
#include "render/SimdPath.h"
#include "scene/Vector.h"

namespace planets {

// Value noise on the integer lattice: each lattice point carries a hashed
// value in [0, 1], blended trilinearly with smoothstep weights, so the result
// lies in [0, 1], is continuous and has zero slope at the lattice points.
// A unit with a lattice noise of its own, such as the cloud noise's,
// includes only render/Hash.h, so that the two never meet in one unit.
double noise(V p, std::uint32_t seed);

// The fractal sum of noise octaves for an explicit seed and footprint (in
// planet radii, expected positive): octave i uses seed + 101 i, frequency
// 2.03^i and amplitude 2^-(i+1), and fades to its mean 0.5 once the footprint
// reaches a good part of its lattice cell; fully faded octaves cost nothing.
// Returns a value in [0, 1] with mean 0.5, or NaN when octaves <= 0.
// Renderer::fbm is this sum with the renderer's seed and default footprint.
double fractalNoise(V p, int octaves, double footprint, std::uint32_t seed);

// The two ways of evaluating many noises: one at a time, or four side by side
// on processors with AVX2. Both give exactly noise()'s results; the fast one
// hands points whose lattice cell lies outside the 32-bit range, or that are
// NaN, to the scalar one.
namespace noise_detail {

// out[n] = noise(points[n], seeds[n]) for n < count, on the given path (the
// fast path asked for on a processor without it runs the scalar one).
void noiseMany(const V* points, const std::uint32_t* seeds, int count, double* out,
               SimdPath path);

// fractalNoise with its octaves' noises evaluated on the given path.
double fractalNoise(V p, int octaves, double footprint, std::uint32_t seed, SimdPath path);

}  // namespace noise_detail

}  // namespace planets
