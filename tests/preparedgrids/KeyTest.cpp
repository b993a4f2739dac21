// The key of the kept grids. A value in the key makes a render that changes
// it miss the grids of the unchanged scene and build its own; a value left
// out lets it reuse them, which must give the frame a fresh build gives.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "render/PreparedGrids.h"
#include "scene/Controls.h"
#include "tests/preparedgrids/GridScene.h"

namespace planets {
namespace {

using namespace grid_test;

// The values a render may change and still reuse the kept grids.
const std::set<std::string> outOfKey{
    // Where the planet sits in the frame.
    "centerX", "centerY", "frame.originX", "frame.originY", "frame.width",
    // The body's own shading.
    "cities", "regolith", "landRoughness",
    // The finish.
    "renderGamut", "renderSaturation", "renderVibrance", "exposure", "scene", "haze", "skyColor",
    "opacity",
    // The host layer's.
    "preset", "output", "sourceMatte", "invertMask", "encoding",
};

struct Change {
  std::string name;
  std::function<void(Settings&, Frame&)> apply;
};

// A valid value other than v: the next option of a choice, a step of about
// a seventh of the range (no multiple of a turn) for a number.
double changed(const Control& control, double v) {
  if (!control.options.empty()) return std::fmod(v + 1, static_cast<double>(control.options.size()));
  const double step = 0.137 * (control.max - control.min);
  return v + step <= control.max ? v + step : v - step;
}

// Every setting and colour component, every frame field, and two zero
// settings turned negative, since a zero's sign may reach a grid's bits.
std::vector<Change> changes() {
  std::vector<Change> list;
  for (const Control& control : controls()) {
    list.push_back({control.name, [&control](Settings& s, Frame&) {
                      s.*control.member = changed(control, s.*control.member);
                    }});
  }
  for (const ColorControl& color : colors()) {
    for (int c = 0; c < 3; ++c) {
      list.push_back({color.name, [&color, c](Settings& s, Frame&) {
                        double& v = (s.*color.member)[c];
                        v = v > 0.5 ? v - 0.25 : v + 0.25;
                      }});
    }
  }
  const auto frameChange = [&](const char* name, double Frame::*field, double value) {
    list.push_back(
        {std::string("frame.") + name, [field, value](Settings&, Frame& f) { f.*field = value; }});
  };
  frameChange("originX", &Frame::originX, 3);
  frameChange("originY", &Frame::originY, -2);
  frameChange("width", &Frame::width, 40);
  frameChange("height", &Frame::height, 24);
  frameChange("renderScaleX", &Frame::renderScaleX, 0.75);
  frameChange("renderScaleY", &Frame::renderScaleY, 0.75);
  frameChange("pixelAspect", &Frame::pixelAspect, 1.5);
  frameChange("seconds", &Frame::seconds, 1.5);
  list.push_back({"cloudRotation -0", [](Settings& s, Frame&) { s.cloudRotation = -0.0; }});
  list.push_back({"materialVibrance -0", [](Settings& s, Frame&) { s.materialVibrance = -0.0; }});
  return list;
}

struct Stop {};

// Starts a render and stops it at its second progress call, when the
// renderer has looked its grids up and built nothing yet; tells whether it
// found them.
bool findsKeptGrids(const Settings& s, const Frame& frame) {
  const PreparedGridsCounts before = preparedGridsCounts();
  int calls = 0;
  Pixel pixel;
  EXPECT_THROW(render(s, frame, 0, 0, 1, 1, &pixel,
                      [&] {
                        if (++calls == 2) throw Stop{};
                      }),
               Stop);
  const PreparedGridsCounts after = preparedGridsCounts();
  EXPECT_EQ(after.hits + after.misses, before.hits + before.misses + 1);
  return after.hits > before.hits;
}

// Only the key decides here, so the cheapest scene with a grid will do.
TEST(PreparedGridKey, HoldsEveryValueButThoseLeftOut) {
  const Settings base = moonScene();
  for (const Change& change : changes()) {
    SCOPED_TRACE(change.name);
    Settings s = base;
    Frame frame = gridFrame;
    change.apply(s, frame);
    renderFrame(base);
    ASSERT_EQ(preparedGridsCounts().entries, 1u);
    EXPECT_EQ(findsKeptGrids(s, frame), outOfKey.contains(change.name));
  }
}

// The key is the scene as the renderer normalises it: "Balanced (gas
// giants)" is Fine on a rocky world, but not on a gas giant, whose disc it
// samples otherwise.
TEST(PreparedGridKey, TakesTheNormalisedScene) {
  for (const double kind : {0.0, 1.0}) {
    SCOPED_TRACE(kind);
    Settings fine = moonScene();
    fine.kind = kind;
    fine.gasCloudRelief = 0;
    fine.quality = 1;
    Settings balanced = fine;
    balanced.quality = 3;
    renderFrame(fine);
    EXPECT_EQ(findsKeptGrids(balanced, gridFrame), kind == 0);
  }
  Settings balanced = moonScene();
  balanced.quality = 3;
  Settings fine = balanced;
  fine.quality = 1;
  releasePreparedGrids();
  const std::vector<Pixel> cold = renderFrame(balanced);
  releasePreparedGrids();
  renderFrame(fine);
  EXPECT_TRUE(sameBits(renderFrame(balanced), cold));
}

// A value left out of the key is read by no preparation pass: the frame
// drawn with the grids of the unchanged scene is the frame drawn with its
// own.
TEST(PreparedGridKey, ValuesLeftOutChangeNoGrid) {
  const Settings base = gridScene();
  releasePreparedGrids();
  {
    const auto r = test_support::makeRenderer(base, gridFrame);
    ASSERT_TRUE(r->cloudSun && r->cloudSunEdge && r->cloudShadowPyramid);
    ASSERT_FALSE(r->cloudLight.empty());
    ASSERT_FALSE(r->skyGrid.empty());
    ASSERT_FALSE(r->reflectionGrid.empty());
    ASSERT_FALSE(r->moons[0].planetshineGrid.empty());
  }
  // Each cold render below keeps its grids under the same key, equal to
  // these as long as every case before it holds.
  for (const Change& change : changes()) {
    if (!outOfKey.contains(change.name)) continue;
    SCOPED_TRACE(change.name);
    Settings s = base;
    Frame frame = gridFrame;
    change.apply(s, frame);
    const std::uint64_t hits = preparedGridsCounts().hits;
    const std::vector<Pixel> warm = renderFrame(s, frame);
    EXPECT_EQ(preparedGridsCounts().hits, hits + 1);
    releasePreparedGrids();
    EXPECT_TRUE(sameBits(warm, renderFrame(s, frame)));
  }
}

}  // namespace
}  // namespace planets
