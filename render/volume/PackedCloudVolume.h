#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace planets {

// A float volume kept as one occupancy bit per voxel and the floats of the
// occupied voxels alone, for volumes that are mostly exact zeros. A voxel is
// occupied when its float's bit pattern is not all zero, so -0.0 and NaN are
// kept bit for bit. The mask is cut into blocks of 256 words (16,384 voxels)
// with a running count of set bits at each block start, so that packing and
// expanding run block by block in parallel. Immutable once packed.
struct PackedCloudVolume {
  static constexpr std::uint64_t wordsPerBlock = 256;
  static constexpr std::uint64_t voxelsPerBlock = 64 * wordsPerBlock;

  // The volume packed within `limit` bytes of memory(), or null when it would
  // need more; progress as for foundation::boundedParallel, one block an item.
  static std::shared_ptr<const PackedCloudVolume> pack(const std::vector<float>& volume,
                                                       std::uint64_t limit,
                                                       const std::function<void()>& progress);

  // The dense volume again, bit for bit.
  std::shared_ptr<std::vector<float>> expand(const std::function<void()>& progress) const;

  // The bytes this record holds: the record itself and the allocated
  // capacity of its three vectors.
  std::uint64_t memory() const;

  // Number of floats of the dense volume.
  std::uint64_t voxelCount = 0;
  // Bit k of word i stands for voxel 64 i + k; bits past the last voxel are 0.
  std::vector<std::uint64_t> occupancy;
  // Entry b counts the set bits of all blocks before block b; the last entry
  // is the number of occupied voxels.
  std::vector<std::uint64_t> blockStart;
  // The occupied voxels' floats in increasing voxel order.
  std::vector<float> values;
};

}  // namespace planets
