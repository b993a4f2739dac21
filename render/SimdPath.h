#pragma once

namespace planets {

// The two ways the renderer's batched loops run: the scalar path, with SSE2
// at most, which every x86-64 processor has, or the fast path, four lanes
// side by side in AVX2 where this processor has it. Both give the same bits.
enum class SimdPath { scalar, fast };

// The fast path where this processor has it, else the scalar one.
SimdPath bestSimdPath();

}  // namespace planets

// Marks a function of the fast path: it may use AVX2 (never FMA, so each
// operation rounds as the scalar path's does) and is called only where
// bestSimdPath() is the fast one.
#define ORRELUX_AVX2 __attribute__((target("avx2")))
