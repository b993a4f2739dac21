#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace planets {

// The cloud-sun edge mask in compact form. Almost every voxel of the mask is
// exactly 0 (a calm neighbourhood) or exactly 1 (a sharp edge); those take
// two bits, and only the few in between keep their float, found through a
// running count of such voxels at each 64-voxel word. A read gives the float
// the dense mask would hold, bit for bit. Immutable once built.
class CloudSunEdge {
 public:
  // Fills one line of `width` voxels (a multiple of 64): line `line` of the
  // mask, voxels line * width to (line + 1) * width - 1.
  using FillLine = std::function<void(std::size_t line, float* values)>;

  CloudSunEdge() = default;

  // The mask of `lines` lines, each filled once by fill, in parallel (fill
  // must write only its own line); progress as for foundation::boundedParallel.
  static CloudSunEdge build(std::size_t lines, int width, const std::function<void()>& progress,
                            const FillLine& fill);

  float operator[](std::size_t voxel) const {
    const std::size_t word = voxel >> 6;
    const std::uint64_t bit = std::uint64_t{1} << (voxel & 63);
    if (between_[word] & bit) {
      return values_[start_[word] + std::popcount(between_[word] & (bit - 1))];
    }
    return (ones_[word] & bit) ? 1.0f : 0.0f;
  }

  std::size_t size() const { return 64 * ones_.size(); }
  bool empty() const { return ones_.empty(); }
  // The bytes held.
  std::uint64_t memory() const;

  bool operator==(const CloudSunEdge&) const = default;

 private:
  // Bit v % 64 of word v / 64: voxel v is 1, or lies between 0 and 1.
  std::vector<std::uint64_t> ones_;
  std::vector<std::uint64_t> between_;
  // The in-between voxels before each word.
  std::vector<std::uint32_t> start_;
  // The in-between voxels' floats, in voxel order.
  std::vector<float> values_;
};

}  // namespace planets
