/*
 * Exercises building a Renderer and calling render from the outside: which input is refused and
 * with which message, when the progress callbacks run, and whether a pixel depends on how it was
 * asked for. The validation cases change a fresh copy of a small valid scene and compare the
 * exception text, using doubly invalid input to pin the order of the checks. The later tests
 * render windows of the same scene through renderWindow and compare them bit for bit, with worker
 * threads and without. The expected counts and messages are exact, so adding a progress call or
 * moving a check shows up here.
 */
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/BoundedParallel.h"
#include "render/Renderer.h"
#include "tests/render/RenderTestScene.h"

namespace planets {
namespace {

using render_test::sceneFrame;
using render_test::smallScene;
using test_support::noProgress;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The message of the std::invalid_argument that building the renderer
// raises, or "" when it builds.
std::string constructionMessage(const Settings& settings, const Frame& frame) {
  try {
    const Renderer renderer(settings, frame, noProgress());
  } catch (const std::invalid_argument& e) {
    // Only std::invalid_argument becomes text; an exception of another type leaves the helper and
    // fails the test, so it cannot pass for a validation message.
    return e.what();
  }
  return "";
}

struct ValidationCase {
  const char* what;
  // Edits the valid scene and frame in place; what it leaves alone stays valid, so the message can
  // be put down to the edit.
  std::function<void(Settings&, Frame&)> change;
  const char* message;
};

TEST(RendererValidation, BoundariesAndTheirMessages) {
  const double aboveOne = std::nextafter(1.0, 2.0);
  // The negative number closest to zero must be refused, while -0.0 passes: -0.0 < 0 is false, but
  // this value is truly below zero.
  const double negativeSubnormal = -std::numeric_limits<double>::denorm_min();
  const ValidationCase cases[] = {
      {"defaults", [](Settings&, Frame&) {}, ""},
      {"choice 2.5", [](Settings& s, Frame&) { s.quality = 2.5; }, "Invalid parameter: quality"},
      {"choice at its option count", [](Settings& s, Frame&) { s.quality = 4; },
       "Invalid parameter: quality"},
      {"two-option choice at 2, inside its bounds", [](Settings& s, Frame&) { s.rings = 2; },
       "Invalid parameter: rings"},
      {"last option", [](Settings& s, Frame&) { s.quality = 3; }, ""},
      {"NaN choice", [](Settings& s, Frame&) { s.kind = nan; }, "Invalid parameter: kind"},
      {"NaN number", [](Settings& s, Frame&) { s.radius = nan; }, "Invalid parameter: radius"},
      {"number below its minimum", [](Settings& s, Frame&) { s.radius = 0.0019; },
       "Invalid parameter: radius"},
      {"number at its maximum", [](Settings& s, Frame&) { s.radius = 3; }, ""},
      {"first failure in table order wins",
       [](Settings& s, Frame&) {
         // Both fields are invalid and the message names kind, so the order of the checks, not of
         // these assignments, decides it.
         s.quality = nan;
         s.kind = nan;
       },
       "Invalid parameter: kind"},
      {"colour -0.0", [](Settings& s, Frame&) { s.skyColor[2] = -0.0; }, ""},
      {"colour 1.0", [](Settings& s, Frame&) { s.cloudColor[0] = 1.0; }, ""},
      {"colour just above 1", [=](Settings& s, Frame&) { s.skyColor[1] = aboveOne; },
       "Invalid color"},
      {"colour negative subnormal", [=](Settings& s, Frame&) { s.low[0] = negativeSubnormal; },
       "Invalid color"},
      {"colour NaN", [](Settings& s, Frame&) { s.ringColor[0] = nan; }, "Invalid color"},
      {"controls are checked before colours",
       [](Settings& s, Frame&) {
         s.low[0] = 2;
         s.opacity = 2;
       },
       "Invalid parameter: opacity"},
      {"seconds 1e9", [](Settings&, Frame& f) { f.seconds = 1e9; }, ""},
      {"seconds -1e9", [](Settings&, Frame& f) { f.seconds = -1e9; }, ""},
      {"seconds just above 1e9",
       [](Settings&, Frame& f) { f.seconds = std::nextafter(1e9, inf); },
       "Invalid frame origin/time"},
      {"infinite origin", [](Settings&, Frame& f) { f.originY = -inf; },
       "Invalid frame origin/time"},
      {"zero pixel aspect", [](Settings&, Frame& f) { f.pixelAspect = 0; },
       "Invalid frame geometry"},
      {"NaN render scale", [](Settings&, Frame& f) { f.renderScaleY = nan; },
       "Invalid frame geometry"},
      {"geometry is checked before time",
       [](Settings&, Frame& f) {
         f.seconds = nan;
         f.width = 0;
       },
       "Invalid frame geometry"},
      {"colours are checked before the frame",
       [](Settings& s, Frame& f) {
         f.width = 0;
         s.low[1] = -1;
       },
       "Invalid color"},
      {"positive subnormal pixel aspect",
       [](Settings&, Frame& f) { f.pixelAspect = std::numeric_limits<double>::denorm_min(); },
       ""},
      // Every field is valid on its own, but the derived pixel size is not.
      {"subnormal height: radius in pixels underflows",
       [](Settings& s, Frame& f) {
         // The smallest positive double times 0.002 rounds to 0, so the planet would have no
         // radius in pixels.
         f.height = std::numeric_limits<double>::denorm_min();
         s.radius = 0.002;
       },
       "Invalid frame geometry"},
      {"subnormal height: footprint overflows",
       [](Settings& s, Frame& f) {
         // Here the radius is about 2e-313 pixels, still above zero, but its reciprocal, about
         // 5e312, is past the largest double, about 1.8e308.
         f.height = 1e-310;
         s.radius = 0.002;
       },
       "Invalid frame geometry"},
      {"huge height: radius in pixels overflows",
       [](Settings& s, Frame& f) {
         // 3 times 1e308 is past the largest double, so the product is infinite although both
         // factors are finite.
         f.height = 1e308;
         s.radius = 3;
       },
       "Invalid frame geometry"},
      {"tiny render scale: footprint overflows",
       [](Settings&, Frame& f) {
         // Both values are finite and positive, but the aspect divided by the scale is 1e600,
         // which no double holds.
         f.renderScaleX = 1e-300;
         f.pixelAspect = 1e300;
       },
       "Invalid frame geometry"},
  };
  for (const ValidationCase& c : cases) {
    // Settings and frame are copied anew for each case, so one case's edits cannot reach the next.
    Settings settings = smallScene();
    Frame frame = sceneFrame;
    c.change(settings, frame);
    EXPECT_EQ(constructionMessage(settings, frame), c.message) << c.what;
  }
}

// Calling an empty std::function throws bad_function_call, so that exception shows the constructor
// got as far as its first progress call. With a NaN kind the exception is invalid_argument
// instead, which places validation before that call.
TEST(RendererValidation, EmptyProgressFailsOnlyAfterValidation) {
  Settings settings = smallScene();
  EXPECT_THROW(Renderer(settings, sceneFrame, std::function<void()>{}), std::bad_function_call);
  settings.kind = nan;
  EXPECT_THROW(Renderer(settings, sceneFrame, std::function<void()>{}), std::invalid_argument);
}

// A bare world's passes have no parallel work, so only the constructor's own
// calls remain: after the geometry, after the gas height and after the
// density volume. An empty window adds the row loop's single call.
TEST(RenderEntry, ProgressCallsOfABareWorld) {
  int calls = 0;
  // The counter is captured by reference, so copies of the lambda held in a std::function still
  // raise the same count.
  const auto count = [&calls] { ++calls; };
  { const Renderer renderer(smallScene(), sceneFrame, count); }
  EXPECT_EQ(calls, 3);

  calls = 0;
  Pixel untouched{0.25f, 0.5f, 0.75f, 1};
  // Four columns by zero rows leave nothing to write, yet the renderer is still built: its 3 calls
  // and the row loop's 1 make 4.
  render(smallScene(), sceneFrame, 0, 0, 4, 0, &untouched, count);
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(untouched.r, 0.25f) << "an empty window wrote a pixel";
}

struct BufferCase {
  const char* what;
  int width, height;
  bool nullBuffer;
  const char* message;
};

// The buffer is checked before the renderer is built, so invalid settings
// show which check refused a window: the buffer's or the renderer's. No
// window here is ever rendered, so a one-pixel buffer stands for any size.
TEST(RenderEntry, BufferChecksComeFirst) {
  // The limit is 8192 * 8192 = 67108864 = 2^26 pixels, itself allowed. 65536 * 65536 is 2^32,
  // which is 0 in 32 bits and would look like an empty window. The product of -1 and 0 is also 0,
  // so the sign of each side has to be tested by itself.
  const BufferCase cases[] = {
      {"2^26 pixels", 8192, 8192, false, "Invalid parameter: kind"},
      {"2^26 + 1 pixels", 67108865, 1, false, "Invalid render buffer"},
      {"one row more than 2^26", 8192, 8193, false, "Invalid render buffer"},
      {"product wraps in 32 bits", 65536, 65536, false, "Invalid render buffer"},
      {"negative width with zero height", -1, 0, false, "Invalid render buffer"},
      {"negative height with zero width", 0, -1, false, "Invalid render buffer"},
      {"missing buffer", 1, 1, true, "Invalid render buffer"},
      {"empty window still builds the renderer", 0, 0, false, "Invalid parameter: kind"},
  };
  Settings settings = smallScene();
  // A window that passes the buffer check runs into this NaN, so the message about kind means the
  // buffer was accepted.
  settings.kind = nan;
  Pixel pixel;
  for (const BufferCase& c : cases) {
    std::string message;
    try {
      render(settings, sceneFrame, 0, 0, c.width, c.height, c.nullBuffer ? nullptr : &pixel,
             noProgress());
    } catch (const std::invalid_argument& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message) << c.what;
  }
}

TEST(RenderEntry, ProgressFailureLeavesRender) {
  // A type unrelated to std::exception shows that render passes on whatever the callback throws,
  // unchanged.
  struct Abort {};
  EXPECT_THROW(render(smallScene(), sceneFrame, 0, 0, 4, 4, std::vector<Pixel>(16).data(),
                      [] { throw Abort{}; }),
               Abort);
}

// Window coordinates near the int limit: the planet sits across x = 2^31, so
// columns past INT_MAX must keep growing rather than wrap to -2^31.
TEST(RenderEntry, WindowPastIntLimitKeepsItsCoordinates) {
  Frame frame = sceneFrame;
  frame.originX = 2147483600.0;
  Settings settings = smallScene();
  // The centre in output pixels is centerX * width + originX, so this puts it at column
  // 2147483650, two past 2^31.
  settings.centerX = (2147483650.0 - frame.originX) / frame.width;
  // The 8 columns run from 2147483644 to 2147483651: the first four fit in an int, the last four
  // do not. A column wrapped to about -2^31 would lie far off the disc and come out with alpha 0.
  const int x0 = INT_MAX - 3;
  std::vector<Pixel> out(8 * 2);
  render(settings, frame, x0, 23, 8, 2, out.data(), noProgress());
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(out[i].a, 1.0f) << "column " << static_cast<double>(x0) + i;
  }
}

// Compares bit patterns because == on floats would take 0.0 and -0.0 as equal and a NaN as
// different from itself.
bool sameBits(const std::vector<Pixel>& a, const std::vector<Pixel>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (std::bit_cast<std::uint32_t>(a[k].r) != std::bit_cast<std::uint32_t>(b[k].r) ||
        std::bit_cast<std::uint32_t>(a[k].g) != std::bit_cast<std::uint32_t>(b[k].g) ||
        std::bit_cast<std::uint32_t>(a[k].b) != std::bit_cast<std::uint32_t>(b[k].b) ||
        std::bit_cast<std::uint32_t>(a[k].a) != std::bit_cast<std::uint32_t>(b[k].a)) {
      return false;
    }
  }
  return true;
}

// The coordinates are those of the whole frame, while the returned rows are packed at the window's
// own width.
std::vector<Pixel> renderWindow(const Settings& s, int x0, int y0, int width, int height) {
  std::vector<Pixel> out(static_cast<std::size_t>(width) * height);
  render(s, sceneFrame, x0, y0, width, height, out.data(), noProgress());
  return out;
}

// The same pixel comes out whatever the thread count and whatever window it
// is rendered in.
TEST(RenderEntry, ResultsIndependentOfThreadsAndWindow) {
  for (const double quality : {0.0, 1.0, 2.0}) {
    Settings settings = smallScene();
    settings.quality = quality;
    settings.scene = 2;
    const std::vector<Pixel> parallel = renderWindow(settings, 0, 0, 64, 48);
    std::vector<Pixel> serial;
    {
      // The hold is kept in a named variable so that it lasts through the render below; the block
      // keeps it away from the window renders that follow.
      const auto hold = foundation::holdWorkerSlots();
      serial = renderWindow(settings, 0, 0, 64, 48);
    }
    EXPECT_TRUE(sameBits(parallel, serial)) << "quality " << quality;

    // Narrower than a row's work item, and a whole item with part of another.
    struct Cut {
      int x0, y0, width, height;
    };
    // Both cuts cross column 32, where the full render begins a new run of a row, so their pixels
    // come from differently divided work. The second is 45 wide, a run of 32 and one of 13.
    for (const Cut& c : {Cut{17, 9, 23, 19}, Cut{5, 30, 45, 7}}) {
      const std::vector<Pixel> window = renderWindow(settings, c.x0, c.y0, c.width, c.height);
      std::vector<Pixel> cut;
      for (int j = 0; j < c.height; ++j) {
        // The full render is 64 pixels wide, so the first pixel of the cut at (17, 9) is element 9
        // * 64 + 17 = 593.
        for (int i = 0; i < c.width; ++i) cut.push_back(parallel[(c.y0 + j) * 64 + c.x0 + i]);
      }
      EXPECT_TRUE(sameBits(window, cut)) << "quality " << quality << ", width " << c.width;
    }
  }
}

// The fraction of the window done: 0 before the preparation, then only
// growing, in whole runs of 32 pixels of a row, to exactly 1, always on the
// calling thread; and counting them changes no pixel, serial or parallel.
TEST(RenderEntry, FractionDoneGrowsToOneOnTheCallingThread) {
  const Settings settings = smallScene();
  const int width = 40, height = 30;
  const std::vector<Pixel> plain = renderWindow(settings, 0, 0, width, height);
  const auto check = [&](const char* how, std::size_t fewestReports) {
    std::vector<double> heard;
    bool elsewhere = false;
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<Pixel> out(static_cast<std::size_t>(width) * height);
    render(settings, sceneFrame, 0, 0, width, height, out.data(), noProgress(), [&](double fraction) {
      // Once set, the flag stays set, so a single report from another thread is enough to fail the
      // check.
      elsewhere = elsewhere || std::this_thread::get_id() != caller;
      heard.push_back(fraction);
    });
    EXPECT_TRUE(sameBits(out, plain)) << how;
    EXPECT_FALSE(elsewhere) << how;
    // An ASSERT here leaves only the lambda, and it must come before front() and back(), which
    // need a non-empty list.
    ASSERT_GE(heard.size(), fewestReports) << how;
    EXPECT_EQ(heard.front(), 0) << how;
    EXPECT_EQ(heard.back(), 1) << how;
    // Strictly less: a repeated fraction fails as well as a falling one.
    for (std::size_t i = 1; i < heard.size(); ++i) EXPECT_LT(heard[i - 1], heard[i]) << how;
    // Integer division rounds a row up to whole runs: (40 + 31) / 32 = 2, so 30 rows make 60 runs
    // and a fraction must be a multiple of 1/60. The tolerance below covers only the rounding of
    // that quotient.
    const double runs = height * ((width + 31) / 32);
    for (const double fraction : heard) {
      EXPECT_NEAR(fraction * runs, std::round(fraction * runs), 1e-9) << how << ": " << fraction;
    }
  };
  // With workers, only the opening 0 and the closing 1 are sure to be heard, since the reports
  // between them depend on timing.
  check("parallel", 2);
  {
    // One thread reports between its chunks, so runs under way show.
    const auto serial = foundation::holdWorkerSlots();
    check("serial", 3);
  }

  std::vector<double> heard;
  Pixel untouched{};
  // Zero rows mean zero runs and no ratio to report, so a lone 1 is expected, without the leading
  // 0 of a window that has pixels.
  render(settings, sceneFrame, 0, 0, 4, 0, &untouched, noProgress(), [&](double f) { heard.push_back(f); });
  EXPECT_EQ(heard, std::vector<double>{1}) << "an empty window is done at once";
}

}  // namespace
}  // namespace planets
