// Whole renders of every preset as it stands, air, clouds, rings and moons on,
// pinned bit for bit. The hashes are those of the renders made by the code
// before the clouded-frame speed-ups (generated with it and committed here):
// skipping empty cloud, cheaper look-ups, reused preparation and a capped
// light recording must leave every pixel as it was, on any thread count and
// window split, with the preparation built afresh or reused.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/BoundedParallel.h"
#include "render/PreparedGrids.h"
#include "render/Renderer.h"
#include "scene/Frame.h"
#include "scene/Presets.h"
#include "scene/Settings.h"
#include "tests/reference/ReferenceRenders.h"
#include "tests/support/TestWorlds.h"

namespace planets {
namespace {

using test_support::frameOfSize;
using namespace reference;

// A small frame keeps every grid near its smallest size; the sunset variant
// turns the sun to the limb, where the cloud-sun grid gives way to the exact
// march and the light grid sees its longest rays.
struct Variant {
  const char* name;
  int quality;
  double phase;  // degrees; a negative value keeps the preset's
};
constexpr std::array<Variant, 3> variants{{{"Draft", 0, -1}, {"Fine", 1, -1}, {"FineSunset", 1, 96}}};

constexpr Frame frame = frameOfSize(64, 36);
constexpr Window whole{0, 0, 64, 36};

struct PresetHashes {
  const char* preset;
  std::array<std::uint64_t, variants.size()> hashes;
};

const PresetHashes referenceHashes[] = {
    {"Earthlike ocean",
     {0x689bfb985a6831d4, 0xe605013c9309739b, 0x9950e2381792a4a3}},
    {"Cratered moon",
     {0x746314a5d141b106, 0x47be0c6516f23be6, 0x06124a1ed3764d5b}},
    {"Red desert",
     {0xa7a3db6218339eb2, 0x32a3ecaca23d90f7, 0x72c285173078a3ad}},
    {"Banded gas giant",
     {0x1511997c4624cfdf, 0x205319a1a8a8033b, 0x435014d8b93db4db}},
    {"Ringed giant",
     {0x1a7ade45c407fca6, 0x2943d22055280831, 0x75d73b579cbf5b9d}},
    {"Blue ice giant",
     {0xc94872dc3895a658, 0xd4bf95e76aacab24, 0x100e4c6131a18429}},
    {"Frozen ocean",
     {0xee47f04e47d67375, 0x0f2f81bb8c6f178d, 0x7b0677df269ab4bc}},
    {"Volcanic world",
     {0x681f8595e822a8ac, 0x9f11655572093802, 0x7091133e2a2ee5c2}},
    {"Cloud-covered Venus",
     {0x6b1f6e07c0d33b52, 0x346c381dfa582f79, 0x75b821b69c4a7e91}},
    {"Alien violet ocean",
     {0x180605b5f0da430a, 0x5775aa7aaaada1d2, 0xe9a7ae43ebcb2ed0}},
    {"Titan haze",
     {0xfb32ec60b139b277, 0x39d40cb738a68b2c, 0x49723176cae6faac}},
    {"Airless iron world",
     {0x34ad835762766783, 0x8e36fb02bd4c1018, 0xafff2f489c6d73bc}},
    {"Mercury",
     {0xaa0f4065c51e2768, 0x48b2f57ac4833ff1, 0x18b1a4a5c0e6de8a}},
    {"Venus",
     {0x7daecdd57999d791, 0x3957a18940287f94, 0x6f1eb1e93d6f1b9f}},
    {"Earth",
     {0x1ded77d9c05f029d, 0x9f72841ff7f9d8f4, 0x79698833b3d15e8c}},
    {"Mars",
     {0x03f240a7b153def3, 0x98adbbc7faccfac7, 0x332129a109a7d063}},
    {"Jupiter",
     {0xa1cb361cf0560a5e, 0xd1ea0ce241bb9772, 0x3663ae420602905d}},
    {"Saturn",
     {0xe6f6d6b983d4da50, 0xc36d7d6354c4836a, 0xa1690b18dc543118}},
    {"Uranus",
     {0x47231508d6bed8a3, 0xf28a6800104f4e5b, 0xa8e6b9d4e8c0dafe}},
    {"Neptune",
     {0x15ed68bcaa6234a7, 0xcb77066f20867f82, 0xea33aaa16003f33a}},
};

void PrintTo(const PresetHashes& p, std::ostream* os) { *os << p.preset; }

class PresetRender : public testing::TestWithParam<PresetHashes> {};

TEST_P(PresetRender, MatchesTheReferenceOnEveryPoolAndSplit) {
  const PresetHashes& expected = GetParam();
  const int index = presetIndex(expected.preset);
  ASSERT_LT(index, static_cast<int>(presetNames().size())) << expected.preset;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    Settings s = preset(index);
    s.quality = variants[i].quality;
    if (variants[i].phase >= 0) s.phase = variants[i].phase;
    SCOPED_TRACE(variants[i].name);
    const std::uint64_t pooled = imageHash(renderWindow(s, frame, whole));
    EXPECT_EQ(hex(pooled), hex(expected.hashes[i]));
    EXPECT_EQ(hex(imageHash(renderTiled(s, frame, whole))), hex(pooled)) << "tiled";
    // Built again on one thread, not taken from the pooled render.
    releasePreparedGrids();
    const auto serial = foundation::holdWorkerSlots();
    EXPECT_EQ(hex(imageHash(renderWindow(s, frame, whole))), hex(pooled)) << "without workers";
  }
}

INSTANTIATE_TEST_SUITE_P(Presets, PresetRender, testing::ValuesIn(referenceHashes),
                         [](const testing::TestParamInfo<PresetHashes>& info) {
                           return testName(info.param.preset);
                         });

}  // namespace
}  // namespace planets
