// The render action's progress reports through the host's optional progress
// suite: one bar per render, opened and closed once, its fraction the part of
// the window done; a host without the suite gets the same pixels, a failing
// report never fails the render, and a host answering no stops it as an
// abort does.

#include "tests/plugin/RenderFixture.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plugintest {
namespace {

using testhost::Fault;
using testhost::Instance;

// A window of 14 rows inside the 32 x 18 frame.
constexpr OfxRectI window{4, 2, 28, 16};

class ProgressTest : public RenderTest {
 protected:
  // Without clouds, the costliest preparation: these tests need many renders.
  Instance& cloudless() {
    Instance& effect = prepared();
    effect.setValue("clouds", 0);
    return effect;
  }

  std::vector<std::uint32_t> outputBits(Instance& effect) {
    testhost::Image& out = image(effect, "Output");
    std::vector<std::uint32_t> bits;
    for (int y = frameBox.y1; y < frameBox.y2; ++y)
      for (int x = frameBox.x1; x < frameBox.x2; ++x) {
        const std::vector<std::uint32_t> pixel = bitsOf(out.pixel(x, y), 4);
        bits.insert(bits.end(), pixel.begin(), pixel.end());
      }
    return bits;
  }

  // The progress-suite calls in the call log, in order.
  std::vector<std::string> progressCalls() {
    std::vector<std::string> names;
    for (const testhost::Call& call : host.session().calls())
      if (call.function.starts_with("progress")) names.push_back(call.function);
    return names;
  }

  // Unloads and loads again, so that the plug-in fetches the suites anew.
  void reload() {
    EXPECT_EQ(host.unload(), kOfxStatOK);
    EXPECT_EQ(host.load(), kOfxStatOK);
  }
};

// start, update..., end, in that order and nothing else.
bool oneBar(const std::vector<std::string>& calls) {
  if (calls.size() < 2 || calls.front() != "progressStart" || calls.back() != "progressEnd") return false;
  for (std::size_t i = 1; i + 1 < calls.size(); ++i)
    if (calls[i] != "progressUpdate") return false;
  return true;
}

TEST_F(ProgressTest, FractionsOfTheWindowGrowFromZeroToOneInsideOneBar) {
  // The default planet, clouds and all: a long preparation before any row.
  Instance& effect = prepared();
  std::vector<double> heard;
  effect.setProgress([&](double fraction) {
    heard.push_back(fraction);
    return true;
  });
  ASSERT_EQ(effect.render(0, window).status, kOfxStatOK);
  expectEveryImageReleased();

  EXPECT_TRUE(oneBar(progressCalls()));
  const std::vector<testhost::Call> starts = calls("progressStart");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].text, "Rendering planet");
  EXPECT_EQ(starts[0].status, kOfxStatOK) << "the bar is the instance's own";

  ASSERT_GE(heard.size(), 2u);
  EXPECT_EQ(heard.front(), 0);
  EXPECT_EQ(heard.back(), 1);
  for (std::size_t i = 1; i < heard.size(); ++i) EXPECT_LT(heard[i - 1], heard[i]) << "report " << i;
}

TEST_F(ProgressTest, AHostWithoutAUsableSuiteRendersTheSameBitsAndHearsNothing) {
  Instance& reporting = cloudless();
  ASSERT_EQ(reporting.render(0, frameBox).status, kOfxStatOK);
  ASSERT_FALSE(calls("progressUpdate").empty());
  const std::vector<std::uint32_t> expected = outputBits(reporting);

  testhost::Suites& s = host.suites();
  const testhost::Suites whole = s;
  const struct {
    const char* name;
    std::function<void()> breakIt;
  } hosts[] = {
      {"no progressStart", [&] { s.progressV1.progressStart = nullptr; }},
      {"no progressUpdate", [&] { s.progressV1.progressUpdate = nullptr; }},
      {"no progressEnd", [&] { s.progressV1.progressEnd = nullptr; }},
      // Last: a withheld suite stays withheld for the host's life.
      {"no suite", [&] { host.withholdSuite(kOfxProgressSuite, 1); }},
  };
  for (const auto& h : hosts) {
    s = whole;
    h.breakIt();
    reload();
    Instance& effect = cloudless();
    EXPECT_EQ(effect.render(0, frameBox).status, kOfxStatOK) << h.name;
    EXPECT_TRUE(progressCalls().empty()) << h.name;
    EXPECT_EQ(outputBits(effect), expected) << h.name;
    expectEveryImageReleased(h.name);
  }
}

TEST_F(ProgressTest, AFailingReportNeverFailsTheRender) {
  Instance& reference = cloudless();
  ASSERT_EQ(reference.render(0, frameBox).status, kOfxStatOK);
  const std::vector<std::uint32_t> expected = outputBits(reference);

  const struct {
    const char* name;
    Fault fault;
    bool opens;  // a bar that did not start is neither updated nor ended
  } cases[] = {
      {"start refused", {"progressStart", "", kOfxStatFailed, 0, -1}, false},
      {"start answers an odd status", {"progressStart", "", kOfxStatReplyDefault, 0, -1}, false},
      {"every update refused", {"progressUpdate", "", kOfxStatFailed, 0, -1}, true},
      {"end refused", {"progressEnd", "", kOfxStatFailed, 0, -1}, true},
  };
  for (const auto& c : cases) {
    Instance& effect = cloudless();
    host.fail(c.fault);
    EXPECT_EQ(effect.render(0, frameBox).status, kOfxStatOK) << c.name;
    EXPECT_EQ(outputBits(effect), expected) << c.name;
    expectEveryImageReleased(c.name);
    const std::vector<std::string> progress = progressCalls();
    if (c.opens) {
      EXPECT_TRUE(oneBar(progress)) << c.name;
    } else {
      EXPECT_EQ(progress, std::vector<std::string>{"progressStart"}) << c.name;
    }
  }
}

// As after a host abort: success, nothing written, every image back, and the
// bar closed once with no report after the refused one.
TEST_F(ProgressTest, AHostAnsweringNoStopsTheRenderQuietly) {
  const struct {
    const char* name;
    int refusedReport;  // 1-based; 0 refuses none
    bool byStatus;      // the host's status says no rather than its listener
  } cases[] = {
      {"the first report, before the preparation", 1, false},
      {"the second report, among the rows or at the end", 2, false},
      {"by the suite's status", 0, true},
      {"never", 0, false},
  };
  for (const auto& c : cases) {
    Instance& effect = cloudless();
    int reports = 0;
    effect.setProgress([&](double) { return ++reports != c.refusedReport; });
    if (c.byStatus) host.fail({"progressUpdate", "", kOfxStatReplyNo});
    EXPECT_EQ(effect.render(0, frameBox).status, kOfxStatOK) << c.name;
    EXPECT_EQ(outputUntouched(effect), c.refusedReport != 0 || c.byStatus) << c.name;
    expectEveryImageReleased(c.name);
    EXPECT_TRUE(oneBar(progressCalls())) << c.name;
    const std::vector<testhost::Call> updates = calls("progressUpdate");
    ASSERT_FALSE(updates.empty()) << c.name;
    if (c.refusedReport != 0 || c.byStatus) {
      EXPECT_EQ(updates.back().status, kOfxStatReplyNo) << c.name;
      EXPECT_EQ(updates.size(), static_cast<std::size_t>(c.byStatus ? 1 : c.refusedReport)) << c.name;
    }
  }
}

}  // namespace
}  // namespace plugintest
