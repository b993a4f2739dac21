#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "render/Hash.h"
#include "render/Noise.h"

namespace planets {
namespace {

using Path = SimdPath;

// A draw in [-range, range) from a counter.
double spread(std::uint32_t k, double range) { return range * (2 * unitHash(k) - 1); }

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Every path's noises equal noise() bit for bit, point by point, for calls
// of every length the fast path's groups of four split unevenly. The fast
// path hands a group with a point beyond its range to the scalar one, and
// only that group.
void expectPathsMatchNoise(const std::vector<V>& points, const char* what) {
  std::vector<std::uint32_t> seeds;
  for (std::size_t n = 0; n < points.size(); ++n) {
    seeds.push_back(hash32(static_cast<std::uint32_t>(n) + 5u));
  }
  for (const Path path : {Path::scalar, Path::fast}) {
    for (int count : {1, 2, 3, 4, 5, 7, static_cast<int>(points.size())}) {
      if (count > static_cast<int>(points.size())) continue;
      std::vector<double> out(count);
      noise_detail::noiseMany(points.data(), seeds.data(), count, out.data(), path);
      for (int n = 0; n < count; ++n) {
        ASSERT_EQ(bits(out[n]), bits(noise(points[n], seeds[n])))
            << what << " point " << n << " (" << points[n].x << ", " << points[n].y << ", "
            << points[n].z << ") of " << count << " on path " << static_cast<int>(path);
      }
    }
  }
}

TEST(FastNoise, RandomPointsAtEveryScaleMatchTheScalarNoise) {
  for (const double range : {1.0, 40.0, 7000.0, 3e6}) {
    std::vector<V> points;
    for (std::uint32_t i = 0; i < 3000; ++i) {
      points.push_back({spread(3 * i, range), spread(3 * i + 1, range), spread(3 * i + 2, range)});
    }
    expectPathsMatchNoise(points, "random");
  }
}

TEST(FastNoise, LatticePlanesSignedZerosAndHugeCoordinatesMatchTheScalarNoise) {
  // Coordinates on and next to lattice planes, both zeros, the edges of the
  // fast path's 32-bit range and far beyond it, inside the 64-bit range.
  const double specials[] = {0.0,
                             -0.0,
                             1.0,
                             -1.0,
                             std::nextafter(1.0, 0.0),
                             std::nextafter(-1.0, 0.0),
                             std::nextafter(0.0, -1.0),
                             -1e-300,
                             0.5,
                             -0.5,
                             12345.0,
                             -12345.0,
                             2147483647.0,
                             2147483647.5,
                             2147483648.0,
                             -2147483648.0,
                             -2147483648.5,
                             -2147483649.0,
                             3000000000.5,
                             -3000000000.5,
                             4294967296.25,
                             1e15 + 0.5,
                             -1e15 - 0.5,
                             0x1p52,
                             -0x1p62};
  std::vector<V> points;
  for (const double a : specials) {
    for (const double b : {0.25, -0.0, 2147483648.0, 3.0}) {
      points.push_back({a, b, 0.75});
      points.push_back({b, a, -0.75});
      points.push_back({0.5, b, a});
    }
  }
  expectPathsMatchNoise(points, "special");
}

// The fractal sum as written out octave by octave, every octave's fade
// found and every unfaded noise called one at a time: what both paths'
// groups and shortcuts must reproduce bit for bit.
double plainFractalNoise(V p, int octaves, double footprint, std::uint32_t seed) {
  double scale = std::fmax(length(p), 1.0);
  double amplitude = 0.5;
  double sum = 0;
  double amplitudeSum = 0;
  for (int i = 0; i < octaves; ++i) {
    double t = (footprint * scale - 0.3) / (1 - 0.3);
    t = t > 0 ? (t < 1 ? t : 1) : 0;
    const double keep = 1 - t * t * (3 - 2 * t);
    double value = 0.5;
    if (keep > 0) value = 0.5 + (noise(p, seed + 101u * static_cast<std::uint32_t>(i)) - 0.5) * keep;
    sum += amplitude * value;
    amplitudeSum += amplitude;
    p = {2.03 * p.x + 13.1, 2.03 * p.y + 7.9, 2.03 * p.z + 19.3};
    amplitude /= 2;
    scale *= 2.03;
  }
  return sum / amplitudeSum;
}

TEST(FastNoise, FractalSumsMatchOnBothPathsForEveryOctaveCountAndFade) {
  for (std::uint32_t i = 0; i < 400; ++i) {
    const V p{spread(3 * i, 5), spread(3 * i + 1, 5), spread(3 * i + 2, 5)};
    for (const int octaves : {1, 3, 4, 5, 8, 16, 17, 23}) {
      // No octave faded, some fading, every octave faded.
      for (const double footprint : {0.0, 1e-9, 0.002, 0.0155, 0.05, 0.3, 10.0}) {
        const double scalar = noise_detail::fractalNoise(p, octaves, footprint, 77u, Path::scalar);
        const double fast = noise_detail::fractalNoise(p, octaves, footprint, 77u, Path::fast);
        ASSERT_EQ(bits(scalar), bits(plainFractalNoise(p, octaves, footprint, 77u)))
            << i << " " << octaves << " " << footprint;
        ASSERT_EQ(bits(fast), bits(scalar)) << i << " " << octaves << " " << footprint;
        ASSERT_EQ(bits(fractalNoise(p, octaves, footprint, 77u)), bits(scalar));
      }
    }
  }
}

}  // namespace
}  // namespace planets
