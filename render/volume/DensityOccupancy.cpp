/*
 * Reduces the density volume to one bit a cell, set where a read near that cell could meet a voxel
 * with nonzero bits. A parallel pass merges the neighbouring layers and rows into one flag a
 * column, then widens the flags across columns into the bits. A serial pass counts those bits
 * layer by layer, marking the layers that are empty and those sparse enough to test.
 */
#include "render/volume/DensityOccupancy.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/BoundedParallel.h"

namespace planets {

std::shared_ptr<const DensityOccupancy> DensityOccupancy::build(
    const std::vector<float>& volume, int columns, int rows, int layers,
    const std::function<void()>& progress) {
  auto occupancy = std::make_shared<DensityOccupancy>();
  occupancy->columns_ = columns;
  occupancy->rows_ = rows;
  occupancy->wordsPerRow_ = columns / 64;
  const std::size_t cellRows = static_cast<std::size_t>(layers - 1) * (rows - 1);
  occupancy->bits_.assign(cellRows * occupancy->wordsPerRow_, 0);
  const std::size_t layerSize = static_cast<std::size_t>(rows) * columns;
  std::uint64_t* bits = occupancy->bits_.data();
  const int wordsPerRow = occupancy->wordsPerRow_;

  foundation::boundedParallel(
      cellRows, 8, progress,
      [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& stop) {
        std::vector<char> occupied(static_cast<std::size_t>(columns));
        for (std::uint64_t item = begin; item < end; ++item) {
          if (stop) return;
          // Undoes item = k * (rows - 1) + a: with 33 rows, item 70 is layer 2, row 6.
          const int k = static_cast<int>(item / (rows - 1));
          const int a = static_cast<int>(item % (rows - 1));
          std::fill(occupied.begin(), occupied.end(), 0);
          for (int kk = k; kk <= k + 1; ++kk) {
            for (int aa = std::max(a - 1, 0); aa <= std::min(a + 2, rows - 1); ++aa) {
              const float* line = volume.data() + kk * layerSize + static_cast<std::size_t>(aa) * columns;
              for (int c = 0; c < columns; ++c) {
                // Compares bits because -0.0 == 0.0f would hold and pass for clear.
                occupied[c] |= std::bit_cast<std::uint32_t>(line[c]) != 0;
              }
            }
          }
          // Each cell row starts on its own word, so parallel items never write the same word and
          // need no atomics.
          std::uint64_t* row = bits + item * wordsPerRow;
          for (int c = 0; c < columns; ++c) {
            const int mask = columns - 1;
            if (occupied[(c - 1) & mask] | occupied[c] | occupied[(c + 1) & mask] |
                occupied[(c + 2) & mask]) {
              row[c >> 6] |= std::uint64_t{1} << (c & 63);
            }
          }
        }
      });
  // A test takes at most a third of the time of the read it may spare, and a
  // point clears somewhat less often than its layer's share of clear cells
  // (points gather where the cloud is): a layer is tested where at most 60 %
  // of its cells are occupied.
  constexpr double mostOccupied = 0.6;
  const std::size_t layerWords = static_cast<std::size_t>(rows - 1) * wordsPerRow;
  // Stops at k = 63, the last bit of the 64-bit layer sets.
  for (int k = 0; k + 1 < std::min(layers, 65); ++k) {
    std::uint64_t occupied = 0;
    for (std::size_t w = 0; w < layerWords; ++w) {
      occupied += std::popcount(bits[k * layerWords + w]);
    }
    // With 64 columns and 33 rows a layer has 2048 cells: 1228 occupied is tested, 1229 is not.
    const double share = static_cast<double>(occupied) / (64.0 * static_cast<double>(layerWords));
    if (occupied == 0) {
      occupancy->emptyLayers_ |= std::uint64_t{1} << k;
    } else if (share <= mostOccupied) {
      occupancy->testedLayers_ |= std::uint64_t{1} << k;
    }
  }
  return occupancy;
}

}  // namespace planets
