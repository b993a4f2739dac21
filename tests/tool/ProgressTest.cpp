// The progress line on a terminal: the fraction the plug-in reports, the
// time taken and the time left, for a frame and for a whole range, drawn
// only after half a second and ended with a newline.

#include "tools/render/Progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

namespace {

using namespace std::chrono_literals;
using rendertool::Progress;

class ProgressLine : public testing::Test {
 protected:
  // The line as the terminal shows it now: what follows the last redraw.
  std::string shown() const {
    const std::string text = out.str();
    const auto redraw = text.rfind("\r\033[K");
    return redraw == std::string::npos ? text : text.substr(redraw + 4);
  }

  std::ostringstream out;
  Progress::Clock::time_point now{};
  Progress progress{out, true, [this] { return now; }};
};

TEST_F(ProgressLine, OneFrameByThePluginsReports) {
  progress.startRange(1);
  progress.startFrame("rendering a.png");
  now += 200ms;
  progress.report(0.1);
  EXPECT_EQ(out.str(), "") << "nothing before half a second";
  now += 800ms;
  progress.report(0.25);
  EXPECT_EQ(shown(), "rendering a.png  25.0%, 1.0 s, about 3.0 s left");
  now += 50ms;
  progress.report(0.5);
  EXPECT_EQ(shown(), "rendering a.png  25.0%, 1.0 s, about 3.0 s left") << "at most ten redraws a second";
  now += 950ms;
  progress.report(1);
  progress.finish();
  EXPECT_EQ(shown(), "rendering a.png  100.0%, 2.0 s\n");
}

TEST_F(ProgressLine, RangeWithAndWithoutReports) {
  progress.startRange(4);
  progress.startFrame("frame 1 (1 of 4)");
  now += 2s;
  progress.tick();
  EXPECT_EQ(shown(), "frame 1 (1 of 4)  2.0 s; all frames 0.0%, 2.0 s");
  progress.finish();
  EXPECT_EQ(shown(), "frame 1 (1 of 4)  2.0 s; all frames 25.0%, 2.0 s, about 6.0 s left\n");

  // No report yet: the frames to come at the pace of the one done.
  progress.startFrame("frame 2 (2 of 4)");
  now += 500ms;
  progress.tick();
  EXPECT_EQ(shown(), "frame 2 (2 of 4)  0.5 s; all frames 25.0%, 2.5 s, about 5.5 s left");
  // With one: the pace of the range so far, this frame's part included.
  now += 500ms;
  progress.report(0.5);
  EXPECT_EQ(shown(), "frame 2 (2 of 4)  50.0%, 1.0 s, about 1.0 s left; all frames 37.5%, 3.0 s, about 5.0 s left");
  now += 2h;
  progress.tick();
  EXPECT_EQ(shown(), "frame 2 (2 of 4)  50.0%, 2 h 00 min, about 2 h 00 min left; all frames 37.5%, 2 h 00 min, "
                     "about 3 h 20 min left");
}

TEST(Progress, ShowsNothingOffATerminal) {
  std::ostringstream out;
  Progress::Clock::time_point now{};
  {
    Progress progress(out, false, [&] { return now; });
    progress.startRange(2);
    progress.startFrame("frame 1 (1 of 2)");
    now += 10s;
    progress.report(0.5);
    progress.tick();
    progress.finish();
  }
  EXPECT_EQ(out.str(), "");
}

}  // namespace
