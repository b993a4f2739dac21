#pragma once

#include <cstdint>

namespace planets {

// The integer mixer behind every seeded draw (lowbias32). All arithmetic is
// modulo 2^32; hash32(0) is 0 and every other input is scrambled in all bits.
constexpr std::uint32_t hash32(std::uint32_t h) {
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  h ^= h >> 16;
  return h;
}

// A uniform draw strictly inside (0, 1): the half-step offset keeps both ends
// out of reach, so a draw can be fed to a logarithm or a division safely.
constexpr double unitHash(std::uint32_t k) {
  return (static_cast<double>(hash32(k)) + 0.5) * 0x1p-32;
}

// The integer part of a seed setting (truncated towards zero), reduced modulo
// 2^32. Seeds differing only in their fraction give the same world, and the
// constants each use adds to it wrap instead of overflowing a signed integer.
// The seed is a validated setting, well inside the 64-bit integer range.
constexpr std::uint32_t truncatedSeed(double seed) {
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(seed));
}

}  // namespace planets
