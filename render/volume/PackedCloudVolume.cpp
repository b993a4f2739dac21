/*
 * Packs a float volume into an occupancy mask plus its non-zero floats, and expands it again.
 * Packing takes two parallel passes: the first fills the mask and counts set bits per block, the
 * second copies the floats. Between them a serial running sum turns the counts into start offsets,
 * so the second pass cannot begin earlier. Expansion walks the mask in the same order from the
 * same offsets.
 */
#include "render/volume/PackedCloudVolume.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "foundation/BoundedParallel.h"

namespace planets {
namespace {

// The record's own bytes as charged against a limit: the voxel count and
// three vectors of three pointers each.
constexpr std::uint64_t recordBytes = 80;

std::uint32_t bitsOf(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// Rounds up without forming a + b - 1, which could overflow; b must not be 0.
std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

}  // namespace

std::uint64_t PackedCloudVolume::memory() const {
  return recordBytes + 8 * occupancy.capacity() + 8 * blockStart.capacity() +
         4 * static_cast<std::uint64_t>(values.capacity());
}

std::shared_ptr<const PackedCloudVolume> PackedCloudVolume::pack(
    const std::vector<float>& volume, std::uint64_t limit, const std::function<void()>& progress) {
  auto packed = std::make_shared<PackedCloudVolume>();
  const std::uint64_t n = volume.size();
  // For example, 20,000 voxels need 313 words and 2 blocks, so the mask, the 3 block entries and
  // the record take 2,608 bytes.
  const std::uint64_t words = ceilDiv(n, 64);
  const std::uint64_t blocks = ceilDiv(words, wordsPerBlock);
  // The mask and the block counts alone would not fit.
  if (8 * (blocks + words + 1) + recordBytes > limit) return nullptr;

  packed->voxelCount = n;
  packed->occupancy.assign(words, 0);
  packed->blockStart.assign(blocks + 1, 0);
  std::uint64_t* mask = packed->occupancy.data();
  std::uint64_t* counts = packed->blockStart.data();
  const float* voxels = volume.data();

  foundation::boundedParallel(
      blocks, 1, progress,
      [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& stop) {
        for (std::uint64_t block = begin; block < end; ++block) {
          if (stop) return;
          std::uint64_t total = 0;
          const std::uint64_t lastWord = std::min(wordsPerBlock * (block + 1), words);
          for (std::uint64_t i = wordsPerBlock * block; i < lastWord; ++i) {
            const std::uint64_t first = 64 * i;
            // The last word may cover fewer than 64 voxels; its remaining bits stay 0.
            const std::uint64_t count = std::min<std::uint64_t>(64, n - first);
            std::uint64_t word = 0;
            for (std::uint64_t k = 0; k < count; ++k) {
              word |= static_cast<std::uint64_t>(bitsOf(voxels[first + k]) != 0) << k;
            }
            mask[i] = word;
            total += static_cast<std::uint64_t>(std::popcount(word));
          }
          // Each block writes only its own entry and mask words, so blocks need no locking.
          // Storing one entry ahead leaves entry 0 at 0 for the running sum.
          counts[block + 1] = total;
        }
      });

  // Block counts 5 and 3, held as 0, 5, 3, become the starts 0, 5, 8.
  for (std::uint64_t b = 1; b <= blocks; ++b) counts[b] += counts[b - 1];
  const std::uint64_t occupied = counts[blocks];
  // Checked before the floats are allocated, so an oversized result costs no further memory.
  if (recordBytes + 8 * packed->occupancy.capacity() + 8 * packed->blockStart.capacity() +
          4 * occupied >
      limit) {
    return nullptr;
  }
  packed->values.resize(occupied);
  // The resize may reserve more than it was asked for, so the real capacity is checked too.
  if (packed->memory() > limit) return nullptr;

  float* values = packed->values.data();
  foundation::boundedParallel(
      blocks, 1, progress,
      [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& stop) {
        for (std::uint64_t block = begin; block < end; ++block) {
          if (stop) return;
          std::uint64_t k = counts[block];
          const std::uint64_t lastWord = std::min(wordsPerBlock * (block + 1), words);
          for (std::uint64_t i = wordsPerBlock * block; i < lastWord; ++i) {
            // Clearing the lowest set bit each turn visits voxels in increasing order: the word
            // 1010 in binary gives bits 1, then 3.
            for (std::uint64_t word = mask[i]; word != 0; word &= word - 1) {
              values[k++] = voxels[64 * i + static_cast<std::uint64_t>(std::countr_zero(word))];
            }
          }
        }
      });
  return packed;
}

std::shared_ptr<std::vector<float>> PackedCloudVolume::expand(
    const std::function<void()>& progress) const {
  // The vector starts as zeros, so only occupied voxels need writing below.
  auto volume = std::make_shared<std::vector<float>>(voxelCount);
  float* voxels = volume->data();
  const std::uint64_t words = occupancy.size();
  foundation::boundedParallel(
      blockStart.size() - 1, 1, progress,
      [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& stop) {
        for (std::uint64_t block = begin; block < end; ++block) {
          if (stop) return;
          std::uint64_t k = blockStart[block];
          const std::uint64_t lastWord = std::min(wordsPerBlock * (block + 1), words);
          for (std::uint64_t i = wordsPerBlock * block; i < lastWord; ++i) {
            for (std::uint64_t word = occupancy[i]; word != 0; word &= word - 1) {
              voxels[64 * i + static_cast<std::uint64_t>(std::countr_zero(word))] = values[k++];
            }
          }
        }
      });
  return volume;
}

}  // namespace planets
