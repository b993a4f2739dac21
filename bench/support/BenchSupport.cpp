/*
 * Registers benchmark cases, runs them from the command line, and supplies the scenes, timers,
 * memory readings and renders they use. Cases have to be registered before runCases reaches
 * RunSpecifiedBenchmarks, and each takes its own measurement and hands it to the state. The
 * wall-clock helpers all rest on secondsOf, and timeBand and timePreparation combine them with
 * renders.
 */
#include "bench/support/BenchSupport.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string_view>
#include <utility>

#include "render/Renderer.h"
#include "scene/Presets.h"

namespace bench {
namespace {

// Linux gives both ru_maxrss and VmRSS in units of 1024 bytes, so 2048 becomes 2.0 MiB.
double mebibytes(long kibibytes) { return static_cast<double>(kibibytes) / 1024; }

// Fresh builds of the maps named in timePreparation, each the fastest of its
// runs; they bypass the caches, so the caches stay as they were.
double freshMapSeconds(const planets::Renderer& renderer) {
  double seconds = 0;
  // The map already held only tells whether the scene needs one; the timed build makes another and
  // drops it.
  if (renderer.surfaceMap) {
    seconds += fastestSeconds([&] { benchmark::DoNotOptimize(renderer.buildSurfaceMap()); });
  }
  if (renderer.gasHeightMap) {
    seconds += fastestSeconds([&] { benchmark::DoNotOptimize(renderer.buildGasHeightMap()); });
  }
  // Each active moon has a renderer of its own, so the recursion adds its maps to the sum.
  for (int k = 0; k < renderer.activeMoons; ++k) {
    seconds += freshMapSeconds(*renderer.moons[k].renderer);
  }
  return seconds;
}

}  // namespace

const char* qualityLabel(int quality) {
  switch (quality) {
    case draft: return "Draft";
    case fine: return "Fine";
    case finalQuality: return "Final";
    default: return "Balanced";
  }
}

std::string caseName(std::string name) {
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

void addCase(const std::string& name, std::function<void(benchmark::State&)> run) {
  // With manual time the library takes no timing of its own, so run must call SetIterationTime
  // inside its state loop.
  benchmark::RegisterBenchmark(name.c_str(), [run = std::move(run)](benchmark::State& state) {
    run(state);
  })
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

void addSceneCase(const std::string& name, const std::string& scene, int quality,
                  std::function<void(benchmark::State&, const planets::Settings&)> run) {
  // The name and quality are captured by value because the lookup happens when the case runs,
  // after the caller's arguments may be gone.
  addCase(name, [scene, quality, run = std::move(run)](benchmark::State& state) {
    if (const std::optional<planets::Settings> settings = sceneFor(state, scene, quality)) {
      run(state, *settings);
    }
  });
}

int runCases(int argc, char** argv, const std::function<void()>& setUp) {
  // A listing runs no case, so it skips the set-up (which may render).
  const bool listing = std::any_of(argv + 1, argv + argc, [](const char* arg) {
    const std::string_view flag(arg);
    return flag == "--benchmark_list_tests" || flag == "--benchmark_list_tests=true" ||
           flag == "--benchmark_list_tests=1";
  });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (setUp && !listing) setUp();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

std::optional<planets::Settings> findScene(const std::string& name) {
  if (name == "Default") return planets::Settings{};
  const std::vector<std::string>& names = planets::presetNames();
  const auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end()) return std::nullopt;
  // The position in presetNames doubles as the preset index: a match on the third name gives
  // preset(2).
  return planets::preset(static_cast<int>(found - names.begin()));
}

std::optional<planets::Settings> sceneFor(benchmark::State& state, const std::string& name,
                                          int quality) {
  std::optional<planets::Settings> scene = findScene(name);
  if (!scene) {
    state.SkipWithError("No such preset");
    return std::nullopt;
  }
  // Replaces whatever quality the preset carries.
  scene->quality = quality;
  return scene;
}

planets::Frame frameOf(int width, int height, double seconds) {
  planets::Frame frame;
  frame.width = width;
  frame.height = height;
  frame.renderScaleX = 1;
  frame.renderScaleY = 1;
  frame.pixelAspect = 1;
  frame.seconds = seconds;
  return frame;
}

planets::Frame fullHd(double seconds) { return frameOf(frameWidth, frameHeight, seconds); }

// A callable that does nothing, not an empty function: boundedParallel calls progress
// unconditionally, and an empty one would throw std::bad_function_call.
const std::function<void()> noProgress = [] {};

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double fastestSeconds(const std::function<void()>& work) {
  double fastest = secondsOf(work);
  double total = fastest;
  // The total is tested before each further run: runs of 0.3 s stop after the fourth, at 1.2 s,
  // and a first run of 1.5 s is the only one.
  for (int run = 1; run < 5 && total < 1; ++run) {
    const double seconds = secondsOf(work);
    fastest = std::min(fastest, seconds);
    total += seconds;
  }
  return fastest;
}

double medianSeconds(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(secondsOf(work));
  std::sort(times.begin(), times.end());
  // For an even count this is the upper of the two middle times: of 4 runs, the third fastest.
  // runs must be at least 1, or there is no element to read.
  return times[times.size() / 2];
}

double processSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

double processorSeconds(const std::function<void()>& work) {
  const double start = processSeconds();
  work();
  return processSeconds() - start;
}

Timing fastestTiming(const std::function<void()>& work) {
  // The huge start value lets the first run set cpu. The two minima are kept separately, so wall
  // and cpu may come from different runs.
  Timing best{0, 1e300};
  best.wall = fastestSeconds([&] { best.cpu = std::min(best.cpu, processorSeconds(work)); });
  return best;
}

double peakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return mebibytes(usage.ru_maxrss);
}

double residentMiB() {
  std::ifstream status("/proc/self/status");
  const std::string field = "VmRSS:";
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, field.size(), field) == 0) {
      // stol skips the blanks after the colon and stops at the unit. Without a VmRSS line the loop
      // ends and the result is 0.
      return mebibytes(std::stol(line.substr(field.size())));
    }
  }
  return 0;
}

std::optional<double> childPeakResidentMiB(const std::function<void()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    try {
      work();
    } catch (...) {
      // _exit skips the exit handlers and stream flushing that the child inherited from the
      // parent, so buffered output isn't written twice.
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child. A failed fork, a death by signal or a non-zero exit
  // status all give nothing.
  if (child > 0 && wait4(child, &status, 0, &usage) == child && WIFEXITED(status) &&
      WEXITSTATUS(status) == 0) {
    return mebibytes(usage.ru_maxrss);
  }
  return std::nullopt;
}

FrameImage::FrameImage(const planets::Frame& frame)
    : frame_(frame),
      width_(static_cast<int>(frame.width)),
      height_(static_cast<int>(frame.height)),
      pixels_(static_cast<std::size_t>(width_) * height_) {}

// The output pointer is the start of the buffer whatever y0 is, so the buffer isn't indexed by
// frame row after a band render.
void FrameImage::render(const planets::Settings& settings, int y0, int rows) {
  planets::render(settings, frame_, 0, y0, width_, rows, pixels_.data(), noProgress);
  benchmark::DoNotOptimize(pixels_.data());
  benchmark::ClobberMemory();
}

void FrameImage::render(const planets::Settings& settings) { render(settings, 0, height_); }

int FrameImage::bandStart(const planets::Settings& settings, int rows) const {
  const int centreRow = static_cast<int>(settings.centerY * height_);
  // With 1080 rows, centerY 0.5 and a band of 100, the start is 540 - 50 = 490; at centerY 1 it is
  // 1030, held to 980. rows must not exceed the height, since clamp needs its lower bound no
  // greater than its upper.
  return std::clamp(centreRow - rows / 2, 0, height_ - rows);
}

BandTiming timeBand(FrameImage& image, const planets::Settings& settings, int rows,
                    double (*measure)(const std::function<void()>&)) {
  const int start = image.bandStart(settings, rows);
  const auto band = [&] { return measure([&] { image.render(settings, start, rows); }); };
  BandTiming t{};
  t.pool = band();
  // The same rows are measured again while onOneThread holds the worker slots, which are given
  // back when it returns.
  t.serial = onOneThread(band);
  return t;
}

Preparation timePreparation(const planets::Settings& settings, const planets::Frame& frame) {
  // This construction fills the process-wide caches, whatever ran before.
  const planets::Renderer warmUp(settings, frame, noProgress);
  Preparation p{};
  p.warm = fastestSeconds([&] { const planets::Renderer renderer(settings, frame, noProgress); });
  // Cold is a sum, not a measured run: 0.02 s warm plus 0.3 s of map builds gives 0.32 s.
  p.cold = p.warm + freshMapSeconds(warmUp);
  return p;
}

}  // namespace bench
