/*
 * Keeps one terminal line up to date while frames render. startRange resets the counts, startFrame
 * opens a frame, and report and tick pass through drawIfDue, which decides whether draw may write.
 * A non-empty what_ marks an open frame; finish counts it, ends its line and clears what_. Since
 * finish locks mutex_, which is not recursive, startRange and startFrame call it before locking,
 * while drawIfDue and draw expect the lock to be held.
 */
#include "tools/render/Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace rendertool {

namespace {

std::string duration(double seconds) {
  char text[32];
  if (seconds < 60)
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  else if (seconds < 3600)
    std::snprintf(text, sizeof text, "%d min %02d s", int(seconds / 60), int(std::fmod(seconds, 60)));
  else
    std::snprintf(text, sizeof text, "%.0f h %02d min", std::floor(seconds / 3600), int(std::fmod(seconds, 3600) / 60));
  return text;
}

// "43.2%, 12.3 s, about 16.2 s left"; a negative fraction or time left is
// not known and not shown.
std::string state(double fraction, double elapsed, double left) {
  std::string text;
  if (fraction >= 0) {
    char percent[16];
    // Rounded down, so 0.9996 shows as 99.9% and 100.0% appears only when the work is done.
    std::snprintf(percent, sizeof percent, "%.1f%%, ", std::floor(fraction * 1000) / 10);
    text += percent;
  }
  text += duration(elapsed);
  if (left >= 0 && fraction < 1) text += ", about " + duration(left) + " left";
  return text;
}

// The time left at the pace so far.
double timeLeft(double fraction, double elapsed) { return fraction > 0 ? elapsed * (1 - fraction) / fraction : -1; }

}  // namespace

Progress::Progress(std::ostream& out, bool enabled, std::function<Clock::time_point()> now)
    : out_(out), enabled_(enabled), now_(std::move(now)) {
  rangeStarted_ = frameStarted_ = drawn_ = now_();
}

Progress::~Progress() { finish(); }

void Progress::startRange(long frames) {
  finish();
  std::lock_guard lock(mutex_);
  frames_ = std::max(frames, 1L);
  done_ = 0;
  finishedSeconds_ = 0;
  rangeStarted_ = now_();
}

void Progress::startFrame(std::string what) {
  finish();
  std::lock_guard lock(mutex_);
  what_ = std::move(what);
  running_ = true;
  fraction_ = -1;
  frameStarted_ = now_();
}

void Progress::report(double fraction) {
  std::lock_guard lock(mutex_);
  // Written as a negation so that NaN is dropped along with negative fractions.
  if (what_.empty() || !(fraction >= 0)) return;
  fraction_ = std::min(fraction, 1.0);
  drawIfDue();
}

void Progress::tick() {
  std::lock_guard lock(mutex_);
  if (!what_.empty()) drawIfDue();
}

void Progress::finish() {
  std::lock_guard lock(mutex_);
  if (what_.empty()) return;
  ++done_;
  // Measured from the start of the range, so time spent between frames counts towards the mean
  // pace.
  finishedSeconds_ = std::chrono::duration<double>(now_() - rangeStarted_).count();
  running_ = false;
  if (shown_) draw("\n");
  shown_ = false;
  what_.clear();
}

void Progress::drawIfDue() {
  if (!enabled_) return;
  const auto now = now_();
  // The half second runs from the start of the range, not of the frame, so later frames can draw
  // at once.
  if (now - rangeStarted_ < std::chrono::milliseconds(500) || (shown_ && now - drawn_ < std::chrono::milliseconds(100)))
    return;
  draw("");
}

void Progress::draw(const char* end) {
  const auto now = now_();
  drawn_ = now;
  const double frameSeconds = std::chrono::duration<double>(now - frameStarted_).count();
  std::string line = what_ + "  " + state(fraction_, frameSeconds, timeLeft(fraction_, frameSeconds));
  if (frames_ > 1) {
    const double rangeSeconds = std::chrono::duration<double>(now - rangeStarted_).count();
    double fraction = double(done_) / double(frames_);
    double left = -1;
    if (running_ && fraction_ >= 0) {
      // With one of four frames done and the next half way, this gives 0.25 + 0.125 = 0.375.
      fraction += fraction_ / double(frames_);
      left = timeLeft(fraction, rangeSeconds);
    } else if (done_ > 0) {
      // Without the plug-in's reports: the frames to come at the mean pace of those done.
      const double running = running_ ? frameSeconds : 0;
      // With one of four frames done in 10 s and 3 s spent on the second, 10 * 3 - 3 leaves 27 s.
      left = std::max(0.0, finishedSeconds_ / double(done_) * double(frames_ - done_) - running);
    }
    line += "; all frames " + state(fraction, rangeSeconds, left);
  }
  // Carriage return and erase-line redraw the same terminal line.
  out_ << "\r\033[K" << line << end << std::flush;
  shown_ = true;
}

}  // namespace rendertool
