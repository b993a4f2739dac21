// Renders of one instance from several host threads at once, on disjoint
// windows of one output image, as a host that trusts "fully safe" sends
// them: the frame must come out bit for bit as one serial render draws it.
// CI runs this under ThreadSanitizer too.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/plugin/RenderFixture.h"

namespace plugintest {
namespace {

using testhost::Instance;

constexpr OfxRectI frame{0, 0, 56, 44};

struct World {
  const char* name;
  const char* context;
  double kind;  // option index: 0 rock and ocean, 1 gas giant
  bool masked;  // a connected mask with a gradient
};

// Bands and columns of the frame, none sharing a pixel, together all of it.
std::vector<OfxRectI> disjointWindows() {
  std::vector<OfxRectI> windows;
  const int rows[] = {0, 9, 20, 31, 44};
  for (int band = 0; band < 4; ++band) {
    windows.push_back({0, rows[band], 23, rows[band + 1]});
    windows.push_back({23, rows[band], 56, rows[band + 1]});
  }
  return windows;
}

class ConcurrentRender : public RenderTest, public ::testing::WithParamInterface<World> {
 protected:
  Instance& world(const World& w) {
    Instance& effect = prepared(imageLayout(frame), imageLayout(frame), w.context);
    effect.setValue("kind", w.kind);
    effect.setValue("radius", 20.0 / 44);
    if (w.masked) {
      testhost::Image& mask = effect.clip("Mask").setImage(imageLayout(frame, 1));
      for (int y = frame.y1; y < frame.y2; ++y)
        for (int x = frame.x1; x < frame.x2; ++x) mask.pixel(x, y)[0] = static_cast<float>(x) / 55;
    }
    return effect;
  }
};

TEST_P(ConcurrentRender, DisjointWindowsAtOnceEqualOneSerialRender) {
  const World& w = GetParam();
  Instance& serial = world(w);
  ASSERT_EQ(serial.render(0, frame).status, kOfxStatOK);

  Instance& shared = world(w);
  const std::vector<OfxRectI> windows = disjointWindows();
  std::vector<OfxStatus> statuses(windows.size(), kOfxStatFailed);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < windows.size(); ++k) {
    threads.emplace_back([&, k] {
      // All threads enter the render action together.
      ready.fetch_add(1);
      while (ready.load() < static_cast<int>(windows.size())) std::this_thread::yield();
      statuses[k] = shared.render(0, windows[k]).status;
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t k = 0; k < windows.size(); ++k) EXPECT_EQ(statuses[k], kOfxStatOK) << "window " << k;
  expectEveryImageReleased(w.name);

  testhost::Image& expected = image(serial, "Output");
  testhost::Image& got = image(shared, "Output");
  for (int y = frame.y1; y < frame.y2; ++y)
    for (int x = frame.x1; x < frame.x2; ++x)
      ASSERT_EQ(bitsOf(got.pixel(x, y), 4), bitsOf(expected.pixel(x, y), 4))
          << w.name << " at " << x << ", " << y;
  EXPECT_TRUE(got.guardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Worlds, ConcurrentRender,
                         ::testing::Values(World{"gas giant with a mask", general, 1, true},
                                           World{"rocky world", filter, 0, false}),
                         [](const auto& info) { return caseName({info.param.name}); });

}  // namespace
}  // namespace plugintest
