/*
 * Packs float volumes into an occupancy mask, running counts per block and the list of occupied
 * values, then expands them and compares the bits with the input. One list of volumes, chosen
 * around the edges of mask words and blocks, drives both the round trip and the memory limit
 * tests. The tests also pin the exact layout and byte count, so a change to the packed format has
 * to be matched here.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "render/volume/PackedCloudVolume.h"
#include "tests/clouds/CloudWorld.h"

namespace planets {
namespace {

using cloud_test::sameBits;

const std::function<void()> noProgress = [] {};

float fromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

struct Volume {
  std::string name;
  std::vector<float> voxels;
};

// n voxels, zero except value at each of the given indices.
Volume sparse(std::string name, std::size_t n, std::vector<std::size_t> at, float value = 0.25f) {
  std::vector<float> v(n, 0.0f);
  for (const std::size_t i : at) v[i] = value;
  return {std::move(name), std::move(v)};
}

std::vector<Volume> volumes() {
  constexpr std::size_t block = PackedCloudVolume::voxelsPerBlock;
  std::vector<Volume> list{
      {"empty", {}},
      sparse("one clear voxel", 1, {}),
      sparse("one cloudy voxel", 1, {0}),
      sparse("63 voxels", 63, {0, 62}),
      sparse("65 voxels", 65, {63, 64}),
      sparse("block less one", block - 1, {0, block - 2}),
      sparse("block", block, {block - 1}),
      sparse("block and one", block + 1, {block - 1, block}),
      sparse("three blocks, all clear", 3 * block + 17, {}),
      sparse("block edges", 3 * block + 5,
             {block - 1, block, 2 * block - 1, 2 * block, 3 * block + 4}),
  };
  // 131 voxels need three mask words, and voxel 130 is bit 2 of the last. Equality on floats
  // cannot check this volume, since a NaN differs from itself and -0.0 equals 0.0; hence the
  // comparison by bits.
  Volume odd{"signed zero and NaNs", std::vector<float>(2 * 64 + 3, 0.0f)};
  odd.voxels[1] = -0.0f;
  odd.voxels[5] = std::numeric_limits<float>::quiet_NaN();
  odd.voxels[64] = fromBits(0x7fa00001u);  // a signalling NaN payload
  odd.voxels[70] = fromBits(0xffc12345u);
  odd.voxels[130] = std::numeric_limits<float>::denorm_min();
  list.push_back(odd);
  // 32868 voxels fill two blocks of 16384 and 100 voxels of a third; every seventh voxel is clear.
  Volume dense{"dense", std::vector<float>(2 * 16384 + 100)};
  for (std::size_t i = 0; i < dense.voxels.size(); ++i)
    dense.voxels[i] = (i % 7 == 3) ? 0.0f : 1.0f / (1 + i);
  list.push_back(dense);
  return list;
}

TEST(PackedCloudVolume, RoundTripsBitForBit) {
  for (const Volume& volume : volumes()) {
    SCOPED_TRACE(volume.name);
    const auto packed = PackedCloudVolume::pack(volume.voxels, ~std::uint64_t{0}, noProgress);
    ASSERT_TRUE(packed);
    const std::uint64_t n = volume.voxels.size();
    const std::uint64_t words = (n + 63) / 64;
    const std::uint64_t blocks = (words + 255) / 256;
    std::uint64_t occupied = 0;
    // Occupied means any bit set, so -0.0 counts and is stored as a value.
    for (const float v : volume.voxels) occupied += std::bit_cast<std::uint32_t>(v) != 0;
    EXPECT_EQ(packed->voxelCount, n);
    EXPECT_EQ(packed->occupancy.size(), words);
    // Entry b counts the values stored before block b; the extra last entry is the total, so each
    // block's values end where the next block's begin.
    ASSERT_EQ(packed->blockStart.size(), blocks + 1);
    EXPECT_EQ(packed->blockStart.front(), 0u);
    EXPECT_EQ(packed->blockStart.back(), occupied);
    EXPECT_EQ(packed->values.size(), occupied);
    EXPECT_EQ(packed->memory(), 80 + 8 * words + 8 * (blocks + 1) + 4 * occupied);
    // Bits past the last voxel must stay clear: with 65 voxels, only bit 0 of the second word may
    // be set. The guard also keeps back() off the empty mask.
    if (n % 64 != 0) {
      EXPECT_EQ(packed->occupancy.back() >> (n % 64), 0u);
    }
    const auto expanded = packed->expand(noProgress);
    EXPECT_TRUE(sameBits(*expanded, volume.voxels));
  }
}

TEST(PackedCloudVolume, OneCloudyVoxelIsOneBitAndOneValue) {
  const auto packed = PackedCloudVolume::pack({0.5f}, 1000, noProgress);
  ASSERT_TRUE(packed);
  EXPECT_EQ(packed->occupancy, std::vector<std::uint64_t>{1});
  EXPECT_EQ(packed->blockStart, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(packed->values, std::vector<float>{0.5f});
  const auto empty = PackedCloudVolume::pack({}, 88, noProgress);
  ASSERT_TRUE(empty);
  // No voxels still cost the fixed 80 bytes and one 8-byte count.
  EXPECT_EQ(empty->memory(), 88u);
  EXPECT_TRUE(empty->expand(noProgress)->empty());
}

TEST(PackedCloudVolume, PacksWithinALimitExactlyMetAndGivesUpOneByteShort) {
  for (const Volume& volume : volumes()) {
    SCOPED_TRACE(volume.name);
    const std::uint64_t needed =
        PackedCloudVolume::pack(volume.voxels, ~std::uint64_t{0}, noProgress)->memory();
    const auto exact = PackedCloudVolume::pack(volume.voxels, needed, noProgress);
    ASSERT_TRUE(exact);
    EXPECT_TRUE(sameBits(*exact->expand(noProgress), volume.voxels));
    EXPECT_FALSE(PackedCloudVolume::pack(volume.voxels, needed - 1, noProgress));
  }
  // The mask and the counts alone over the limit: given up before any pass.
  int passes = 0;
  const std::vector<float> big(64 * 1024, 1.0f);
  // 65536 voxels take 1024 mask words and 5 counts, 80 + 8192 + 40 = 8312 bytes before any value,
  // against a limit of 8287. The callback counts progress calls, so zero shows that pack returned
  // before its first one.
  EXPECT_FALSE(PackedCloudVolume::pack(big, 8 * (1024 + 1 + 1) + 79, [&] { ++passes; }));
  EXPECT_EQ(passes, 0);
}

TEST(PackedCloudVolume, ExpandsARealDensityVolumeExactly) {
  const auto r = cloud_test::makeCloudRenderer(cloud_test::cloudWorld(45));
  const auto packed = PackedCloudVolume::pack(*r->densityVolume, ~std::uint64_t{0}, noProgress);
  ASSERT_TRUE(packed);
  // Fewer values than voxels proves that the volume has clear voxels for the mask to skip.
  EXPECT_LT(packed->values.size(), r->densityVolume->size());
  const std::shared_ptr<const std::vector<float>> expanded = packed->expand(noProgress);
  ASSERT_TRUE(sameBits(*expanded, *r->densityVolume));
}

}  // namespace
}  // namespace planets
