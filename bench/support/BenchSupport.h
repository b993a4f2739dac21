#pragma once

// What every benchmark program shares: case names and registration, the
// scenes and frames, the timers, the memory readings and the frame renders,
// so that a change of timing method is made here once.

#include <benchmark/benchmark.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/BoundedParallel.h"
#include "scene/Frame.h"
#include "scene/Settings.h"

namespace bench {

// ---- Cases ---------------------------------------------------------------

// Option indices of the "quality" choice.
inline constexpr int draft = 0;
inline constexpr int fine = 1;
inline constexpr int finalQuality = 2;
inline constexpr int balancedGas = 3;

// "Draft", "Fine", "Final" or, for "Balanced (gas giants)", "Balanced".
const char* qualityLabel(int quality);

// The name with every space turned into an underscore, so that filters stay
// simple: "Render/Cratered moon/Fine" becomes "Render/Cratered_moon/Fine".
std::string caseName(std::string name);

// Registers a case that runs once (`Iterations(1)`) and reports the time it
// sets with `state.SetIterationTime`, in milliseconds.
void addCase(const std::string& name, std::function<void(benchmark::State&)> run);

// addCase for a case on the scene named `scene` (see findScene) at an option
// of the "quality" choice: run gets that scene, or the case fails with "No
// such preset" when there is none.
void addSceneCase(const std::string& name, const std::string& scene, int quality,
                  std::function<void(benchmark::State&, const planets::Settings&)> run);

// Parses the command line, then runs `setUp` (for work that must happen
// before any case, such as forking while the process has one thread; not
// when the cases are only listed) and the cases the filter selects. The exit
// status for main: 1 for an unrecognised argument.
int runCases(int argc, char** argv, const std::function<void()>& setUp = {});

// ---- Scenes and frames ---------------------------------------------------

// The scene of the preset with this display name, or the default scene for
// "Default"; nothing for an unknown name.
std::optional<planets::Settings> findScene(const std::string& name);

// findScene at an option of the "quality" choice, or nothing after marking
// the case failed with "No such preset".
std::optional<planets::Settings> sceneFor(benchmark::State& state, const std::string& name,
                                          int quality);

// The frame size of most cases.
inline constexpr int frameWidth = 1920;
inline constexpr int frameHeight = 1080;

// A frame of width x height pixels at origin 0, render scale 1, pixel
// aspect 1 and the given time.
planets::Frame frameOf(int width, int height, double seconds = 0);

// frameOf(frameWidth, frameHeight, seconds).
planets::Frame fullHd(double seconds = 0);

// The progress callback of every render and construction: it does nothing.
extern const std::function<void()> noProgress;

// ---- Timing --------------------------------------------------------------

// Wall-clock seconds of one run of work, by the steady clock.
double secondsOf(const std::function<void()>& work);

// The fastest of a few runs of work: other load on the machine only ever
// adds time. Runs it at least once and again while the runs so far took
// under a second, at most five times, so the slow cases run once.
double fastestSeconds(const std::function<void()>& work);

// The median of `runs` runs of work: on a shared machine the median shrugs
// off a run that met a burst of other load.
double medianSeconds(int runs, const std::function<void()>& work);

// Processor seconds the process (every thread of it) has used so far.
double processSeconds();

// Processor seconds of every thread spent on one run of work: a figure that
// load from other processes inflates far less than wall time.
double processorSeconds(const std::function<void()>& work);

// The fastest wall time and the least processor time of the runs that
// fastestSeconds makes: on a shared machine the processor time tells the
// work apart from the waiting.
struct Timing {
  double wall;
  double cpu;
};
Timing fastestTiming(const std::function<void()>& work);

// measure() with every worker slot held, so that each parallel loop in it
// runs on its calling thread alone (a pool of 0).
template <class Measure>
auto onOneThread(Measure&& measure) {
  const auto held = foundation::holdWorkerSlots();
  return measure();
}

// ---- Memory --------------------------------------------------------------

// The process's peak resident memory so far, MiB (getrusage's ru_maxrss).
double peakResidentMiB();

// The process's resident memory now, MiB (VmRSS of /proc/self/status).
double residentMiB();

// The peak resident memory, MiB, of a child process forked to run work and
// exit; nothing when the child fails. Fork only while the process has no
// other thread, that is before its first render starts the worker pool.
std::optional<double> childPeakResidentMiB(const std::function<void()>& work);

// ---- Renders -------------------------------------------------------------

// The pixels of one frame, rendered whole or a band of rows at a time
// across the full width, kept where the optimiser cannot drop the work.
class FrameImage {
 public:
  explicit FrameImage(const planets::Frame& frame);

  // planets::render of rows [y0, y0 + rows) of the frame.
  void render(const planets::Settings& settings, int y0, int rows);
  // planets::render of the whole frame.
  void render(const planets::Settings& settings);

  // The first row of a band of `rows` rows through the planet's centre,
  // held inside the frame.
  int bandStart(const planets::Settings& settings, int rows) const;

  // The same frame at another time, for animations.
  void setSeconds(double seconds) { frame_.seconds = seconds; }
  const planets::Frame& frame() const { return frame_; }

 private:
  planets::Frame frame_;
  int width_;
  int height_;
  std::vector<planets::Pixel> pixels_;
};

// A band of `rows` rows through the planet's centre (FrameImage::bandStart)
// timed by `measure` (fastestSeconds or secondsOf, say) on the full pool and
// again on one thread.
struct BandTiming {
  double pool;
  double serial;
};
BandTiming timeBand(FrameImage& image, const planets::Settings& settings, int rows,
                    double (*measure)(const std::function<void()>&));

// With the process-wide caches filled for the scene (by one construction
// first): `warm`, the fastest planets::Renderer constructor alone, and
// `cold`, that plus fresh builds of the planet's surface and gas height maps
// and of each moon's surface map, where the scene has them: the preparation
// of a first render in a fresh process.
struct Preparation {
  double warm;
  double cold;
};
Preparation timePreparation(const planets::Settings& settings, const planets::Frame& frame);

}  // namespace bench
