/*
 * Packs a grid of floats that are mostly exactly 0 or 1 into two bit planes plus a list of the
 * remaining values. Lines are filled and classified in parallel; a serial pass then counts the
 * in-between bits and joins the lines' floats in the same order, which is what ties a bit to its
 * float.
 */
#include "render/volume/CloudSunEdge.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/BoundedParallel.h"

namespace planets {

CloudSunEdge CloudSunEdge::build(std::size_t lines, int width,
                                 const std::function<void()>& progress, const FillLine& fill) {
  // The width must be a multiple of 64: each line then owns whole words, and workers can set bits
  // without locking.
  CloudSunEdge edge;
  const std::size_t wordsPerLine = static_cast<std::size_t>(width) / 64;
  const std::size_t words = lines * wordsPerLine;
  edge.ones_.assign(words, 0);
  edge.between_.assign(words, 0);
  // Each line's in-between floats, gathered in order once every line is done.
  std::vector<std::vector<float>> lineValues(lines);
  foundation::boundedParallel(
      lines, 4, progress,
      [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& stop) {
        std::vector<float> values(static_cast<std::size_t>(width));
        for (std::uint64_t line = begin; line < end; ++line) {
          if (stop) return;
          fill(line, values.data());
          std::uint64_t* ones = edge.ones_.data() + line * wordsPerLine;
          std::uint64_t* between = edge.between_.data() + line * wordsPerLine;
          for (int i = 0; i < width; ++i) {
            // Comparing bit patterns sends -0.0 and NaN to the stored floats.
            const std::uint32_t bits = std::bit_cast<std::uint32_t>(values[i]);
            // Column 70 is bit 6 of the line's word 1.
            const std::uint64_t bit = std::uint64_t{1} << (i & 63);
            // Only +0.0 and 1.0 are kept as bits; anything else keeps its float.
            if (bits == std::bit_cast<std::uint32_t>(1.0f)) {
              ones[i >> 6] |= bit;
            } else if (bits != 0) {
              between[i >> 6] |= bit;
              lineValues[line].push_back(values[i]);
            }
          }
        }
      });
  // Floats preceding each word: in-between counts 3, 0, 2 give starts 0, 3, 3. A bit's float sits
  // at its word's start plus the in-between bits below it.
  edge.start_.resize(words);
  std::uint32_t count = 0;
  for (std::size_t word = 0; word < words; ++word) {
    edge.start_[word] = count;
    count += static_cast<std::uint32_t>(std::popcount(edge.between_[word]));
  }
  edge.values_.reserve(count);
  for (const std::vector<float>& values : lineValues) {
    edge.values_.insert(edge.values_.end(), values.begin(), values.end());
  }
  return edge;
}

// Heap bytes by capacity, not size.
std::uint64_t CloudSunEdge::memory() const {
  return 8 * (ones_.capacity() + between_.capacity()) + 4 * start_.capacity() +
         4 * static_cast<std::uint64_t>(values_.capacity());
}

}  // namespace planets
