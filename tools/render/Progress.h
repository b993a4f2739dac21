#pragma once

// The line that tells a person at a terminal how a long render goes: what is
// being rendered, the fraction done by the plug-in's own progress reports,
// the time it has taken and an estimate of the time left, for the frame and,
// in a range, for the whole range. Redrawn in place.

#include <chrono>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>

namespace rendertool {

class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  // Shows nothing unless enabled (stderr is a terminal). The clock is for
  // tests.
  Progress(std::ostream& out, bool enabled, std::function<Clock::time_point()> now = Clock::now);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress();

  // A shot of `frames` frames begins (1 for a single image).
  void startRange(long frames);
  // The next frame of the shot begins.
  void startFrame(std::string what);
  // The plug-in's fraction of the frame done, 0 to 1; redraws as tick does.
  void report(double fraction);
  // Cheap enough for every query the plug-in makes: draws at most ten times
  // a second, and only once the shot has taken half a second.
  void tick();
  // Ends the line, if one was drawn for the frame, with its final state and
  // a newline; so an interrupted render leaves the terminal on a fresh line.
  void finish();

 private:
  void drawIfDue();
  void draw(const char* end);

  std::mutex mutex_;  // the plug-in may report from any thread
  std::ostream& out_;
  bool enabled_;
  std::function<Clock::time_point()> now_;
  bool shown_ = false;
  std::string what_;
  bool running_ = false;  // a frame has started and not finished
  long frames_ = 1;
  long done_ = 0;                // frames finished in the shot
  double finishedSeconds_ = 0;   // the time they took
  double fraction_ = -1;         // of the frame; negative until the plug-in reports
  Clock::time_point rangeStarted_;
  Clock::time_point frameStarted_;
  Clock::time_point drawn_;
};

}  // namespace rendertool
