#pragma once

// The line that tells a person at a terminal that a long render is still
// going: what is being rendered and for how long, redrawn in place.

#include <chrono>
#include <ostream>
#include <string>

namespace rendertool {

class Progress {
 public:
  // Shows nothing unless enabled (stderr is a terminal).
  Progress(std::ostream& out, bool enabled);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress();

  void start(std::string what);
  // Cheap enough for every query the plug-in makes: draws at most ten times
  // a second, and only once the work has taken half a second.
  void tick();
  // Ends the line, if one was drawn, with the time the work took.
  void finish();

 private:
  using Clock = std::chrono::steady_clock;
  void draw(const char* end);

  std::ostream& out_;
  bool enabled_;
  bool shown_ = false;
  std::string what_;
  Clock::time_point started_;
  Clock::time_point drawn_;
};

}  // namespace rendertool
