#include "render/Noise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <immintrin.h>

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

// The fast path: four lattice noises side by side, one per lane of 256-bit
// vectors, with exactly the scalar operations in the scalar order (no fused
// multiply-add exists without the FMA target, which is not enabled). It takes
// lattice cells inside the 32-bit range only, where the 32-bit conversion
// gives the same index as the scalar path's 64-bit one; NaN fails that test
// too.
ORRELUX_AVX2 inline __m256d clampUnit4(__m256d x) {
  const __m256d zero = _mm256_setzero_pd();
  const __m256d one = _mm256_set1_pd(1);
  // Compare and blend as the scalar conditionals do, so a NaN passes through.
  const __m256d below = _mm256_cmp_pd(x, zero, _CMP_LT_OQ);
  const __m256d above = _mm256_cmp_pd(x, one, _CMP_GT_OQ);
  return _mm256_blendv_pd(_mm256_blendv_pd(x, one, above), zero, below);
}

ORRELUX_AVX2 inline __m256d blendWeight4(__m256d f) {
  const __m256d ff = _mm256_mul_pd(f, f);
  return _mm256_mul_pd(ff, _mm256_sub_pd(_mm256_set1_pd(3), _mm256_mul_pd(_mm256_set1_pd(2), f)));
}

ORRELUX_AVX2 inline __m256i hash32x8(__m256i h) {
  h = _mm256_xor_si256(h, _mm256_srli_epi32(h, 16));
  h = _mm256_mullo_epi32(h, _mm256_set1_epi32(0x7feb352d));
  h = _mm256_xor_si256(h, _mm256_srli_epi32(h, 15));
  h = _mm256_mullo_epi32(h, _mm256_set1_epi32(static_cast<int>(0x846ca68bu)));
  return _mm256_xor_si256(h, _mm256_srli_epi32(h, 16));
}

// Unsigned 32-bit lanes as doubles, divided as cornerValue divides: flipping
// the top bit makes them signed, and adding 2^31 back is exact.
ORRELUX_AVX2 inline __m256d unitValue4(__m128i h) {
  const __m128i flipped = _mm_xor_si128(h, _mm_set1_epi32(static_cast<int>(0x80000000u)));
  const __m256d value = _mm256_add_pd(_mm256_cvtepi32_pd(flipped), _mm256_set1_pd(2147483648.0));
  return _mm256_div_pd(value, _mm256_set1_pd(4294967295.0));
}

// Whether each lane's floored coordinate lies in [-2^31, 2^31).
ORRELUX_AVX2 inline __m256d inLattice4(__m256d f) {
  return _mm256_and_pd(_mm256_cmp_pd(f, _mm256_set1_pd(-2147483648.0), _CMP_GE_OQ),
                       _mm256_cmp_pd(f, _mm256_set1_pd(2147483648.0), _CMP_LT_OQ));
}

// The lattice products a * factor (lanes 0-3) and (a + 1) * factor (lanes 4-7).
ORRELUX_AVX2 inline __m256i cornerProducts4(__m128i a, int factor) {
  const __m128i m = _mm_set1_epi32(factor);
  const __m128i next = _mm_add_epi32(a, _mm_set1_epi32(1));
  return _mm256_set_m128i(_mm_mullo_epi32(next, m), _mm_mullo_epi32(a, m));
}

ORRELUX_AVX2 inline __m256d weight4(__m256d a, __m256d b, __m256d c) {
  return _mm256_mul_pd(_mm256_mul_pd(a, b), c);
}

ORRELUX_AVX2 bool noise4(const double* x, const double* y, const double* z,
                         const std::uint32_t* seeds, double* out) {
  const __m256d px = _mm256_loadu_pd(x);
  const __m256d py = _mm256_loadu_pd(y);
  const __m256d pz = _mm256_loadu_pd(z);
  const __m256d fi = _mm256_floor_pd(px);
  const __m256d fj = _mm256_floor_pd(py);
  const __m256d fk = _mm256_floor_pd(pz);
  const __m256d ok = _mm256_and_pd(_mm256_and_pd(inLattice4(fi), inLattice4(fj)), inLattice4(fk));
  if (_mm256_movemask_pd(ok) != 0xf) return false;

  const __m128i i = _mm256_cvttpd_epi32(fi);
  const __m128i j = _mm256_cvttpd_epi32(fj);
  const __m128i k = _mm256_cvttpd_epi32(fk);
  const __m256d wx = blendWeight4(clampUnit4(_mm256_sub_pd(px, fi)));
  const __m256d wy = blendWeight4(clampUnit4(_mm256_sub_pd(py, fj)));
  const __m256d wz = blendWeight4(clampUnit4(_mm256_sub_pd(pz, fk)));
  const __m256d one = _mm256_set1_pd(1);
  const __m256d ux = _mm256_sub_pd(one, wx);
  const __m256d uy = _mm256_sub_pd(one, wy);
  const __m256d uz = _mm256_sub_pd(one, wz);

  // The corner products, each as two 4-lane halves: (i, i + 1) and so on.
  const __m256i ia = cornerProducts4(i, 73856093);
  const __m256i jb = cornerProducts4(j, 19349663);
  const __m256i kc = cornerProducts4(k, 83492791);
  const __m128i seed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(seeds));
  const __m256i seed2 = _mm256_set_m128i(seed, seed);
  // Lanes 0-3 of a hash vector take corner i, lanes 4-7 corner i + 1; both
  // halves share one j and one k.
  const __m256i lowJ = _mm256_permute2x128_si256(jb, jb, 0x00);
  const __m256i highJ = _mm256_permute2x128_si256(jb, jb, 0x11);
  const __m256i lowK = _mm256_permute2x128_si256(kc, kc, 0x00);
  const __m256i highK = _mm256_permute2x128_si256(kc, kc, 0x11);
  const __m256i base = _mm256_xor_si256(seed2, ia);
  const __m256i h00 = hash32x8(_mm256_xor_si256(_mm256_xor_si256(base, lowJ), lowK));
  const __m256i h10 = hash32x8(_mm256_xor_si256(_mm256_xor_si256(base, highJ), lowK));
  const __m256i h01 = hash32x8(_mm256_xor_si256(_mm256_xor_si256(base, lowJ), highK));
  const __m256i h11 = hash32x8(_mm256_xor_si256(_mm256_xor_si256(base, highJ), highK));
  const __m256d c000 = unitValue4(_mm256_castsi256_si128(h00));
  const __m256d c100 = unitValue4(_mm256_extracti128_si256(h00, 1));
  const __m256d c010 = unitValue4(_mm256_castsi256_si128(h10));
  const __m256d c110 = unitValue4(_mm256_extracti128_si256(h10, 1));
  const __m256d c001 = unitValue4(_mm256_castsi256_si128(h01));
  const __m256d c101 = unitValue4(_mm256_extracti128_si256(h01, 1));
  const __m256d c011 = unitValue4(_mm256_castsi256_si128(h11));
  const __m256d c111 = unitValue4(_mm256_extracti128_si256(h11, 1));

  __m256d sum = _mm256_mul_pd(c000, weight4(ux, uy, uz));
  sum = _mm256_add_pd(sum, _mm256_mul_pd(c100, weight4(wx, uy, uz)));
  sum = _mm256_add_pd(sum, _mm256_mul_pd(c010, weight4(ux, wy, uz)));
  sum = _mm256_add_pd(sum, _mm256_mul_pd(c110, weight4(wx, wy, uz)));
  sum = _mm256_add_pd(sum, _mm256_mul_pd(c001, weight4(ux, uy, wz)));
  sum = _mm256_add_pd(sum, _mm256_mul_pd(c101, weight4(wx, uy, wz)));
  sum = _mm256_add_pd(sum, _mm256_mul_pd(c011, weight4(ux, wy, wz)));
  sum = _mm256_add_pd(sum, _mm256_mul_pd(c111, weight4(wx, wy, wz)));
  _mm256_storeu_pd(out, sum);
  return true;
}

#undef ORRELUX_AVX2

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

namespace noise_detail {

namespace {

// The points and seeds of up to `capacity` noises, gathered to be evaluated
// together. The arrays are left uninitialised: only the first count are read.
template <int capacity>
struct NoiseBatch {
  static_assert(capacity % 4 == 0, "whole groups of four lanes");
  double x[capacity];
  double y[capacity];
  double z[capacity];
  std::uint32_t seed[capacity];
  double value[capacity];
  int count = 0;

  void add(V p, std::uint32_t s) {
    x[count] = p.x;
    y[count] = p.y;
    z[count] = p.z;
    seed[count] = s;
    ++count;
  }

  // value[n] = noise at point n with seed n, for every n < count.
  void evaluate(SimdPath path) {
    if (path == SimdPath::scalar || bestSimdPath() == SimdPath::scalar) {
      for (int n = 0; n < count; ++n) value[n] = noise({x[n], y[n], z[n]}, seed[n]);
      return;
    }
    // A short last group repeats the first point in its spare lanes.
    for (int n = count; n % 4 != 0; ++n) {
      x[n] = x[0];
      y[n] = y[0];
      z[n] = z[0];
      seed[n] = seed[0];
    }
    for (int group = 0; group < count; group += 4) {
      if (!noise4(x + group, y + group, z + group, seed + group, value + group)) {
        for (int n = group; n < std::min(group + 4, count); ++n) {
          value[n] = noise({x[n], y[n], z[n]}, seed[n]);
        }
      }
    }
  }
};

}  // namespace

void noiseMany(const V* points, const std::uint32_t* seeds, int count, double* out,
               SimdPath path) {
  constexpr int capacity = 16;
  for (int first = 0; first < count; first += capacity) {
    NoiseBatch<capacity> batch;
    const int last = std::min(count, first + capacity);
    for (int n = first; n < last; ++n) batch.add(points[n], seeds[n]);
    batch.evaluate(path);
    std::copy_n(batch.value, batch.count, out + first);
  }
}

double fractalNoise(V p, int octaves, double footprint, std::uint32_t seed, SimdPath path) {
  if (octaves <= 0) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  // footprint * scale estimates the sample's size in this octave's cells;
  // points inside the unit sphere fade as if they lay on it (the comparison
  // is fmax(length, 1), a NaN length giving 1). Octaves go in groups of
  // four: the noises of a group's octaves that are not faded out are
  // evaluated together, then its sum runs octave by octave.
  const bool fast = path == SimdPath::fast && bestSimdPath() == SimdPath::fast;
  const double radius = length(p);
  double scale = radius > 1.0 ? radius : 1.0;
  double amplitude = 0.5;
  double sum = 0;
  double amplitudeSum = 0;
  // From the first octave whose footprint covers a whole cell on, every
  // octave is faded out to its mean: the cells only grow.
  int octave = 0;
  bool fadedOut = false;
  while (octave < octaves && !fadedOut) {
    // Lane k holds octave octave + k; a lane faded out to its mean keeps its
    // noise out of the sum, and a short group repeats lane 0.
    const int group = std::min(octaves - octave, 4);
    double keep[4];
    double x[4];
    double y[4];
    double z[4];
    std::uint32_t seeds[4];
    double values[4];
    int count = 0;
    bool anyLive = false;
    for (; count < group; ++count) {
      const double cells = footprint * scale;
      if (cells >= 1) {
        fadedOut = true;
        break;
      }
      // Up to 0.3 of a cell the fade is exactly 0: its division is spared.
      keep[count] = cells <= 0.3 ? 1 : 1 - octaveFade(cells);
      anyLive = anyLive || keep[count] > 0;
      x[count] = p.x;
      y[count] = p.y;
      z[count] = p.z;
      seeds[count] = seed + 101u * static_cast<std::uint32_t>(octave + count);
      p = {2.03 * p.x + 13.1, 2.03 * p.y + 7.9, 2.03 * p.z + 19.3};
      scale *= 2.03;
    }
    if (anyLive) {
      bool done = false;
      if (fast) {
        for (int l = count; l < 4; ++l) {
          x[l] = x[0];
          y[l] = y[0];
          z[l] = z[0];
          seeds[l] = seeds[0];
        }
        done = noise4(x, y, z, seeds, values);
      }
      if (!done) {
        for (int l = 0; l < count; ++l) {
          if (keep[l] > 0) values[l] = noise({x[l], y[l], z[l]}, seeds[l]);
        }
      }
    }
    for (int k = 0; k < count; ++k) {
      double value = 0.5;
      if (keep[k] > 0) value = 0.5 + (values[k] - 0.5) * keep[k];
      sum += amplitude * value;
      amplitudeSum += amplitude;
      amplitude /= 2;
    }
    octave += count;
  }
  for (; octave < octaves; ++octave) {
    sum += amplitude * 0.5;
    amplitudeSum += amplitude;
    amplitude /= 2;
  }
  return sum / amplitudeSum;
}

}  // namespace noise_detail

double fractalNoise(V p, int octaves, double footprint, std::uint32_t seed) {
  return noise_detail::fractalNoise(p, octaves, footprint, seed, bestSimdPath());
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
