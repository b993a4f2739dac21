/*
 * Keeps one terminal line up to date during a render: start names the work and resets the clock,
 * tick redraws at intervals, finish closes the line. Only tick makes the first draw, so a disabled
 * or quick job prints nothing.
 */
#include "tools/render/Progress.h"

#include <cstdio>

namespace rendertool {

Progress::Progress(std::ostream& out, bool enabled) : out_(out), enabled_(enabled) {}

// Closes the line when an exception leaves a render halfway, so that later output starts on a
// fresh line.
Progress::~Progress() { finish(); }

void Progress::start(std::string what) {
  finish();
  what_ = std::move(what);
  started_ = Clock::now();
  drawn_ = started_;
}

void Progress::tick() {
  if (!enabled_ || what_.empty()) return;
  const auto now = Clock::now();
  if (now - started_ < std::chrono::milliseconds(500) || (shown_ && now - drawn_ < std::chrono::milliseconds(100)))
    return;
  drawn_ = now;
  draw("");
}

void Progress::finish() {
  // shown_ makes a repeated call harmless: the second one prints nothing.
  if (shown_) draw("\n");
  shown_ = false;
  what_.clear();
}

void Progress::draw(const char* end) {
  const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.1f s", seconds);
  // Carriage return and erase-line redraw the same terminal line.
  out_ << "\r\033[K" << what_ << "  " << elapsed << end << std::flush;
  shown_ = true;
}

}  // namespace rendertool
