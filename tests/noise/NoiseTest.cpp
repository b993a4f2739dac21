#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "render/Noise.h"

namespace planets {
namespace {

TEST(Hash32, MatchesPublishedLowbias32Values) {
  // Computed by hand from the published shifts 16, 15, 16 and multipliers
  // 0x7feb352d, 0x846ca68b.
  struct Case {
    std::uint32_t in;
    std::uint32_t out;
  };
  const Case cases[] = {
      {0u, 0u},
      {1u, 0x688990c0u},
      {2u, 0xd1132181u},
      {27u, 0x37bc09cau},
      {0x80000000u, 0xcc4b4124u},
      {0xffffffffu, 0x6768824au},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hash32(c.in), c.out) << std::hex << c.in;
  }
}

TEST(Hash32, EveryInputBitReachesAboutHalfTheOutput) {
  // A dropped step or a wrong shift leaves some input bits with weak reach.
  const std::uint32_t inputs[] = {1u, 27u, 0x12345678u, 0xdeadbeefu, 0xfffffffeu};
  for (const std::uint32_t x : inputs) {
    for (int bit = 0; bit < 32; ++bit) {
      const int flipped = std::popcount(hash32(x) ^ hash32(x ^ (1u << bit)));
      EXPECT_GE(flipped, 6) << std::hex << x << " bit " << std::dec << bit;
      EXPECT_LE(flipped, 26) << std::hex << x << " bit " << std::dec << bit;
    }
  }
}

TEST(UnitHash, StaysStrictlyInsideTheUnitInterval) {
  // 0 hashes to 0 and 0xd5f9efc4 to 0xffffffff: the two extreme draws.
  EXPECT_EQ(unitHash(0u), 0x1p-33);
  EXPECT_EQ(unitHash(0xd5f9efc4u), 1 - 0x1p-33);
  EXPECT_GT(unitHash(0u), 0.0);
  EXPECT_LT(unitHash(0xd5f9efc4u), 1.0);
}

TEST(TruncatedSeed, DropsTheFractionTowardsZeroAndWraps) {
  struct Case {
    double seed;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {0.0, 0u},     {0.999, 0u},          {27.0, 27u},      {27.9, 27u},
      {1e6, 1000000u}, {-3.5, 0xfffffffdu}, {4294967297.5, 1u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(truncatedSeed(c.seed), c.expected) << c.seed;
  }
}

constexpr double kUnit = 4294967295.0;

TEST(Noise, LatticePointsCarryTheirCornerValue) {
  // Corner hashes computed independently from the lattice multipliers
  // 73856093, 19349663 and 83492791 with 32-bit wrap-around.
  struct Case {
    V p;
    std::uint32_t seed;
    std::uint32_t cornerHash;
  };
  const Case cases[] = {
      {{0, 0, 0}, 0u, 0u},
      {{0, 0, 0}, 27u, 935070154u},
      {{1, 0, 0}, 0u, 2639952589u},
      {{2, -3, 5}, 27u, 1748748588u},
      {{-7, 11, -2}, 4000000000u, 290784524u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(noise(c.p, c.seed), c.cornerHash / kUnit) << c.p.x << " " << c.p.y << " " << c.p.z;
  }
}

TEST(Noise, NegativeCoordinatesUseTheFlooredCell) {
  // Halfway between lattice points -1 and 0 on x: truncation would put the
  // point in cell 0 and return corner 0's value alone.
  const double expected = 0.5 * (4109240619u / kUnit) + 0.5 * (935070154u / kUnit);
  EXPECT_NEAR(noise({-0.5, 0, 0}, 27u), expected, 1e-15);
}

TEST(Noise, FlatAtLatticePointsAndContinuousAcrossCellFaces) {
  const V lattice[] = {{0, 0, 0}, {3, -2, 7}, {-5, 4, -1}};
  const V axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (const V& p : lattice) {
    for (const V& axis : axes) {
      // Smoothstep weights: the change over h grows like h^2, not h.
      const double h = 1e-4;
      EXPECT_LT(std::fabs(noise(p + h * axis, 9u) - noise(p, 9u)), 1e-7);
      EXPECT_LT(std::fabs(noise(p - h * axis, 9u) - noise(p, 9u)), 1e-7);
      // Off the lattice points, through the middle of a face.
      const V face = p + V{0.37, 0.61, 0.23} - dot(V{0.37, 0.61, 0.23}, axis) * axis;
      EXPECT_NEAR(noise(face + 1e-12 * axis, 9u), noise(face - 1e-12 * axis, 9u), 1e-10);
    }
  }
}

TEST(Noise, StaysInTheUnitIntervalAndVariesWithSeed) {
  double sum = 0;
  int differing = 0;
  int count = 0;
  for (int i = 0; i < 4000; ++i) {
    const V p{-40 + 0.0213 * i, 17 - 0.0071 * i, 0.0037 * i * i / 100};
    const double a = noise(p, 5u);
    const double b = noise(p, 6u);
    EXPECT_GE(a, 0.0);
    EXPECT_LE(a, 1.0);
    sum += a;
    differing += a != b;
    ++count;
  }
  EXPECT_NEAR(sum / count, 0.5, 0.05);
  EXPECT_GT(differing, count * 9 / 10);
}

struct FadeCase {
  const char* what;
  V p;
  int octaves;
  double footprint;
};

TEST(FractalNoise, FullyFadedOctavesGiveExactlyOneHalf) {
  const FadeCase cases[] = {
      {"huge footprint, one octave", {0.3, 0.5, 0.8}, 1, 1e6},
      {"huge footprint, many octaves", {12.5, -3, 4}, 60, 1e6},
      {"huge footprint, more octaves than doubles resolve", {0.1, 0.2, 0.3}, 2000, 1e300},
      {"inside the unit sphere fades as if on it", {0.1, 0.2, 0.3}, 1, 1.0},
      {"far point fades by its length", {6, 8, 0}, 1, 0.1},
  };
  for (const FadeCase& c : cases) {
    EXPECT_EQ(fractalNoise(c.p, c.octaves, c.footprint, 27u), 0.5) << c.what;
  }
}

TEST(FractalNoise, FadeStartsAtThreeTenthsOfACell) {
  const V inside{0.1, 0.2, 0.3};  // |p| < 1: the fade measures against 1
  const double n = noise(inside, 27u);
  struct Case {
    double footprint;
    double keep;  // share of the octave's deviation from 0.5 that survives
  };
  const Case cases[] = {{1e-9, 1.0}, {0.3, 1.0}, {0.65, 0.5}, {0.3 + 0.7 * 0.25, 1 - 0.15625}};
  for (const Case& c : cases) {
    EXPECT_NEAR(fractalNoise(inside, 1, c.footprint, 27u), 0.5 + (n - 0.5) * c.keep, 1e-15)
        << c.footprint;
  }
}

TEST(FractalNoise, FinerOctavesFadeSooner) {
  // The footprint covers 1/2.03 of the first octave's cell, partly fading
  // it, and a whole cell of the second, which then counts as its mean 0.5.
  const V inside{0.1, 0.2, 0.3};
  const double footprint = 1 / 2.03;
  const double t = (footprint - 0.3) / 0.7;
  const double keep = 1 - t * t * (3 - 2 * t);
  const double first = 0.5 + (noise(inside, 27u) - 0.5) * keep;
  EXPECT_NEAR(fractalNoise(inside, 2, footprint, 27u), (0.5 * first + 0.25 * 0.5) / 0.75, 1e-15);
}

TEST(FractalNoise, OctavesStepFrequencyOffsetAndWrappingSeed) {
  // Two fully present octaves from a seed near the top of the 32-bit range:
  // the second octave's seed wraps to 0xfffffff0 + 101 - 2^32 = 85.
  const V p{0.4, -1.7, 2.2};
  const std::uint32_t seed = 0xfffffff0u;
  const double first = noise(p, seed);
  const double second = noise({2.03 * p.x + 13.1, 2.03 * p.y + 7.9, 2.03 * p.z + 19.3}, 85u);
  EXPECT_NEAR(fractalNoise(p, 2, 1e-6, seed), (0.5 * first + 0.25 * second) / 0.75, 1e-15);
}

TEST(FractalNoise, InvalidOctaveCountsGiveNaN) {
  for (const int octaves : {0, -1, -1000000}) {
    EXPECT_TRUE(std::isnan(fractalNoise({1, 2, 3}, octaves, 0.01, 27u))) << octaves;
  }
}

TEST(FractalNoise, StaysInTheUnitIntervalForEveryOctaveCountAndFootprint) {
  for (const double footprint : {1e-5, 0.01, 0.2, 0.6}) {
    for (int octaves = 1; octaves <= 10; ++octaves) {
      for (int i = 0; i < 300; ++i) {
        const V p{std::sin(0.37 * i) * 3, std::cos(0.11 * i) * 3, 0.05 * i - 7};
        const double v = fractalNoise(p, octaves, footprint, 1234u);
        ASSERT_GE(v, 0.0) << footprint << " " << octaves;
        ASSERT_LE(v, 1.0) << footprint << " " << octaves;
      }
    }
  }
}

TEST(FractalNoise, SameBitsOnEveryThread) {
  const auto sweep = [] {
    std::vector<double> values;
    for (int i = 0; i < 2000; ++i) {
      values.push_back(fractalNoise({0.013 * i, -0.007 * i, 1.5}, 8, 1e-4 * (i % 7 + 1), 27u));
    }
    return values;
  };
  const std::vector<double> reference = sweep();
  std::vector<std::vector<double>> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) {
    threads.emplace_back([&r, &sweep] { r = sweep(); });
  }
  for (auto& t : threads) {
    t.join();
  }
  for (const auto& r : results) {
    EXPECT_EQ(r, reference);
  }
}

}  // namespace
}  // namespace planets
