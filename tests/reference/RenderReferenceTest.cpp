// Renders of the surface and noise core, pinned bit for bit. The hashes are
// those of the renders made by the code before the noise, surface-map and
// surface-field speed-ups (generated with it and committed here), so that the
// speed-ups are held to leaving every pixel as it was, on any thread count and
// window split. Air, clouds, rings and moons are switched off (their renders
// are not what is pinned here), except in the airless presets kept as they are.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "foundation/BoundedParallel.h"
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

// The preset with every layer above the surface and the body switched off.
Settings coreOnly(const Settings& preset) {
  Settings s = preset;
  s.atmosphere = 0;
  s.clouds = 0;
  s.rings = 0;
  s.moonCount = 0;
  s.oceanReflections = 0;
  s.surfaceSkyLight = 0;
  s.scene = 0;
  return s;
}

// The views: the whole planet in a small frame, and small windows of a large
// frame at the disc's centre and half-way to its edge on two sides, where the
// footprint reaches the map's finest level and the finer noise octaves, and
// the sun is low enough for the terrain-shadow march somewhere on every world.
enum class View { whole, centre, upperLeft, lowerRight };

Frame frameOf(View view) {
  return view == View::whole ? frameOfSize(40, 30) : frameOfSize(1280, 720);
}

Window windowOf(const Settings& s, View view) {
  if (view == View::whole) return {0, 0, 40, 30};
  const Frame f = frameOf(view);
  const double radius = s.radius * f.height;
  const double offset = view == View::centre ? 0 : view == View::upperLeft ? -0.55 : 0.55;
  const int cx = static_cast<int>(s.centerX * f.width + offset * radius);
  const int cy = static_cast<int>(s.centerY * f.height - offset * radius);
  return {cx - 6, cy - 5, 12, 10};
}

// Draft, Fine, Final and Balanced of the whole planet; Draft and Fine at the
// centre; Draft half-way out.
struct Render {
  int quality;
  View view;
};
constexpr std::array<Render, 8> renders{{{0, View::whole},
                                         {1, View::whole},
                                         {2, View::whole},
                                         {3, View::whole},
                                         {0, View::centre},
                                         {1, View::centre},
                                         {0, View::upperLeft},
                                         {0, View::lowerRight}}};

struct PresetHashes {
  const char* preset;
  std::array<std::uint64_t, renders.size()> hashes;
};

const PresetHashes referenceHashes[] = {
    {"Earthlike ocean",
     {0xcf857c148919c291, 0x4a840a756070e996, 0x179fc37f7c87bca4, 0x4a840a756070e996,
      0x3dc24a8187eab52f, 0x37351cf7c242520e, 0xf9baeba12e55976b, 0x9e445ebe748b0b0d}},
    {"Cratered moon",
     {0xc6626fa867f81168, 0x8974519d86ab1420, 0x910f657b829d3781, 0x8974519d86ab1420,
      0x18450febeeaa51a8, 0xe42b07cb6f0cf967, 0xd658d4dce7511c9f, 0x402eabb34d289dd8}},
    {"Red desert",
     {0x94c54786b6e04f05, 0x410e32cda7a807c6, 0x2a28ef0aeadbb7ba, 0x410e32cda7a807c6,
      0x6d1b16e643cdd3ef, 0xa511651d137f17a6, 0x0021277939fc87b1, 0x923050374b137ea6}},
    {"Banded gas giant",
     {0xa174bfbcec284106, 0xed7c68c68eb63211, 0x5ac5c96c54b746b8, 0xd1a5e13e368a992f,
      0x516c50438cf5e61b, 0xa005ca1f31b228db, 0xbbdff48aa1953e3c, 0xe40e1d2cf359f65e}},
    {"Ringed giant",
     {0x2da109a9195d81f7, 0x1bb4fdcedf21bee2, 0x48b4421a45cb455c, 0xecb0886b19df352e,
      0x04ef8ad2b2f00799, 0xe78273b452c33336, 0x0bd1f4c57ac2a81d, 0xb369a6a5eace27e2}},
    {"Blue ice giant",
     {0x729ad9696a3bacb2, 0x16a71ff65cfada75, 0xa280c3c795292f11, 0x80f66aa240949e86,
      0x929449b7b13f48fd, 0xd44d7845dce533a2, 0xb10f6ca6a9f02eee, 0x004d0307da2318b1}},
    {"Frozen ocean",
     {0xe9e94970578c1fd6, 0x824e1310a831445a, 0x113e9df729608f4a, 0x824e1310a831445a,
      0x898a7434df785a65, 0x5bba95472c37ea8f, 0x81351ff02a02d939, 0x6b2fe0ea67859317}},
    {"Volcanic world",
     {0x34755c594ae5fb41, 0x49a5671d4b9cda41, 0x2ba26e12a20004a3, 0x49a5671d4b9cda41,
      0xe6697e04ca83272f, 0x000b71222b5004ac, 0x256f67d964ac9917, 0x2b9ba2d6cbf6f7f8}},
    {"Cloud-covered Venus",
     {0x1d522c98c8f7047f, 0xcc828e5875032291, 0xaf7945ef0c3babbc, 0xcc828e5875032291,
      0x4d28bc9e9424151d, 0xf8d2f32646c301f8, 0x3e8dd0f3fcfaa8ca, 0xc1cdc2ec4b8674ad}},
    {"Alien violet ocean",
     {0x9bd2df82a24ae143, 0xc56f17c0d5a95e3b, 0x6a774b160d46c339, 0xc56f17c0d5a95e3b,
      0x708b0984465adfa7, 0xe7ac2348e1009943, 0xb27e54744648dee2, 0x515ea848b7642982}},
    {"Titan haze",
     {0xbec94d2713574732, 0xf0dbe6bfb358a4fc, 0x459bb06c894c98c1, 0xf0dbe6bfb358a4fc,
      0x45523b941ab2c84f, 0x432694aca910fe2a, 0x0699e552f3b24d2d, 0xba2dbf7632dade68}},
    {"Airless iron world",
     {0xe8fd9fc6c2ee6726, 0x073c7c92c9293a40, 0xb0730e608ee341fd, 0x073c7c92c9293a40,
      0xe5971b54be1fdb6a, 0xc5a8f698c776035c, 0x86881c93018b9d4b, 0x0124f07db7bb3e3c}},
    {"Mercury",
     {0x0b536e27340d0b26, 0x941912ad427086bf, 0x87d6f119378c8e28, 0x941912ad427086bf,
      0xc498e87951ded5e6, 0x6cea1ad1a5f70246, 0x73aea57a9f8cca07, 0x60e38f94e3e55eba}},
    {"Venus",
     {0x339c5ffc03a1f309, 0x6a1ac7f63e654f2a, 0x867b67d131d46796, 0x6a1ac7f63e654f2a,
      0x44a6f314d4414f88, 0x65c25e545f49d25d, 0x4eed4fd7c4f1baf9, 0x9a75ed865dee430c}},
    {"Earth",
     {0x17dd71351ec8b368, 0x709f1945cfcc5cd1, 0xd50526f4632c05fa, 0x709f1945cfcc5cd1,
      0x0e1182d7243b451a, 0x38ba17883137fa7a, 0xaa7a397e174c0ef4, 0xd77219a53ff0972b}},
    {"Mars",
     {0x39bce2aeeb454ae5, 0x71d231ccf104e52c, 0x9f7dd7334e61fb9e, 0x71d231ccf104e52c,
      0xb338a572d688b23a, 0x80d39e8bb6358c37, 0xf8b19d5bd584a0d1, 0x6f06b6b890825826}},
    {"Jupiter",
     {0x69402201d2c4dded, 0x947dff5095e3eb83, 0x0dbd639160149a77, 0x80f3dd41b2752e1b,
      0x221990ebc3c923c2, 0x976efd41a7cf90f1, 0xbff56c4a9855a7a4, 0x7e2a213b8188aea4}},
    {"Saturn",
     {0xb756e816bc220882, 0x28ca30b9d28724a4, 0x9665b508a1a39417, 0x319add2aed0e27aa,
      0xdfd77b90aa6853d9, 0x012c27074f607033, 0x8400360cc715a3f6, 0x74770205e032e791}},
    {"Uranus",
     {0x7950e3a30e072f6f, 0x6bc77cbc5482237a, 0x7e0cbfc5cb44f13c, 0x20ca7ec606a95f91,
      0xed7a11d068f909ac, 0x0191e42516d7ccb8, 0x699ba1fac82b771c, 0xe21898179e7bbb05}},
    {"Neptune",
     {0x8191cffe8272f708, 0xc4d909dba2153d85, 0x2d00a8c13c2d257b, 0xba358222128e183e,
      0xbd084b07c35347df, 0xeb9438492fa69140, 0xe0af0a8d917379e7, 0x15851e726431625d}},
};

void PrintTo(const PresetHashes& p, std::ostream* os) { *os << p.preset; }

class CoreRender : public testing::TestWithParam<PresetHashes> {};

TEST_P(CoreRender, MatchesTheReferenceOnEveryPoolAndSplit) {
  const PresetHashes& expected = GetParam();
  const int index = presetIndex(expected.preset);
  ASSERT_LT(index, static_cast<int>(presetNames().size())) << expected.preset;
  for (std::size_t i = 0; i < renders.size(); ++i) {
    Settings s = coreOnly(preset(index));
    s.quality = renders[i].quality;
    const Frame frame = frameOf(renders[i].view);
    const Window w = windowOf(s, renders[i].view);
    SCOPED_TRACE("render " + std::to_string(i));
    const std::uint64_t pooled = imageHash(renderWindow(s, frame, w));
    EXPECT_EQ(hex(pooled), hex(expected.hashes[i]));
    EXPECT_EQ(hex(imageHash(renderTiled(s, frame, w))), hex(pooled)) << "tiled";
    const auto serial = foundation::holdWorkerSlots();
    EXPECT_EQ(hex(imageHash(renderWindow(s, frame, w))), hex(pooled)) << "without workers";
  }
}

INSTANTIATE_TEST_SUITE_P(Presets, CoreRender, testing::ValuesIn(referenceHashes),
                         [](const testing::TestParamInfo<PresetHashes>& info) {
                           return testName(info.param.preset);
                         });

// Presets without air, clouds, rings or moons, pinned as they are.
TEST(AirlessPreset, RendersAsItDid) {
  const struct {
    const char* preset;
    std::uint64_t hash;
  } cases[] = {{"Cratered moon", 0x8974519d86ab1420}, {"Airless iron world", 0x073c7c92c9293a40}};
  for (const auto& c : cases) {
    const Settings s = preset(presetIndex(c.preset));
    ASSERT_EQ(s.atmosphere, 0) << c.preset;
    ASSERT_EQ(s.clouds, 0) << c.preset;
    ASSERT_EQ(s.rings, 0) << c.preset;
    ASSERT_EQ(s.moonCount, 0) << c.preset;
    EXPECT_EQ(hex(imageHash(renderWindow(s, frameOfSize(40, 30), {0, 0, 40, 30}))), hex(c.hash))
        << c.preset;
  }
}

}  // namespace
}  // namespace planets
