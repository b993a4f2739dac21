// The clouded frame: the default preset, "Earth" and "Venus" at 1920 x 1080
// Draft, Fine and Final. For each: processor and wall seconds of every cloud
// and sky preparation pass and of the rows, with each one's busy share; the
// peak resident memory of a whole frame in a fresh process; four windows of
// a frame against one whole render; and one row of a frame just rendered.
// Every render whose figure is a first render runs at a time of its own, so
// that no cache (weather, density, prepared grids) holds its clouds.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "foundation/BoundedParallel.h"
#include "render/Renderer.h"

namespace {

using namespace bench;

const std::vector<std::string> scenes{"Default", "Earth", "Venus"};
const std::vector<int> qualities{draft, fine, finalQuality};

std::string caseOf(const std::string& scene, int quality) {
  return caseName("CloudFrame/" + scene + "/" + qualityLabel(quality));
}

// The threads a parallel loop may use: the calling thread and the pool.
double threads() { return 1.0 + foundation::freeWorkerSlots(); }

// Peak resident memory of a whole first frame of every case the filter
// selects, each in a child process forked before any thread exists.
std::map<std::string, double>& peakMemory() {
  static std::map<std::string, double> peaks;
  return peaks;
}

void measurePeaks(const std::regex& selected) {
  for (const std::string& scene : scenes) {
    for (const int quality : qualities) {
      const std::string name = caseOf(scene, quality);
      std::optional<planets::Settings> settings = findScene(scene);
      if (!settings || !std::regex_search(name, selected)) continue;
      settings->quality = quality;
      const std::optional<double> peak =
          childPeakResidentMiB([&] { FrameImage(fullHd()).render(*settings); });
      if (peak) peakMemory()[name] = *peak;
    }
  }
}

// The regular expression of --benchmark_filter (every case without one).
std::regex filterOf(int argc, char** argv) {
  const std::string flag = "--benchmark_filter=";
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind(flag, 0) == 0) return std::regex(argument.substr(flag.size()));
  }
  return std::regex(".");
}

// planets::render of a window of the frame.
void renderWindow(const planets::Settings& settings, const planets::Frame& frame, int x0, int y0,
                  int width, int height) {
  std::vector<planets::Pixel> pixels(static_cast<std::size_t>(width) * height);
  planets::render(settings, frame, x0, y0, width, height, pixels.data(), noProgress);
  benchmark::DoNotOptimize(pixels.data());
}

// Sets name_cpu, name_wall and name_busy (processor time over wall time and
// threads) for one run of work.
void report(benchmark::State& state, const std::string& name, const std::function<void()>& work) {
  const double cpuStart = processSeconds();
  const double wall = secondsOf(work);
  const double cpu = processSeconds() - cpuStart;
  state.counters[name + "_cpu"] = cpu;
  state.counters[name + "_wall"] = wall;
  state.counters[name + "_busy"] = wall > 0 ? cpu / (wall * threads()) : 0;
}

// Counters, in seconds unless noted (each from one run: the cases are long):
//   frame_cpu, frame_wall   a whole first render (planets::render)
//   <pass>_cpu, _wall, _busy  one pass run again on a built renderer, for
//                    weather (a fresh grid), volume (a fresh fill), cloud_sun,
//                    shadows, light, sky, reflections; busy is processor time
//                    over wall time and threads, ratio
//   rows_cpu, rows_wall, rows_busy  the pixel loop of the frame on a built
//                    renderer, as planets::render runs it
//   windows4_cpu, windows4_wall  a first render as four windows (quadrants),
//                    each a planets::render of its own
//   windows4_ratio   windows4_cpu / frame_cpu, ratio
//   row_after_cpu    one row of the frame just rendered
//   row_after_share  row_after_cpu / frame_cpu, ratio
//   peak_rss_mib     peak resident memory of a whole first frame in a fresh
//                    process, MiB
void cloudFrame(benchmark::State& state, const std::string& name,
                const planets::Settings& settings) {
  for (auto _ : state) {
    // Each first render gets a time of its own.
    double seconds = 1000;
    FrameImage image(fullHd(seconds));
    const double frameCpuStart = processSeconds();
    const double frameWall = secondsOf([&] { image.render(settings); });
    const double frameCpu = processSeconds() - frameCpuStart;
    state.counters["frame_cpu"] = frameCpu;
    state.counters["frame_wall"] = frameWall;

    const double rowStart = processSeconds();
    image.render(settings, frameHeight / 2, 1);
    const double rowCpu = processSeconds() - rowStart;
    state.counters["row_after_cpu"] = rowCpu;
    state.counters["row_after_share"] = rowCpu / frameCpu;

    seconds += 1000;
    planets::Renderer r(settings, fullHd(seconds), noProgress);
    report(state, "weather", [&] { benchmark::DoNotOptimize(r.buildWeatherGrid()); });
    double largest = 0;
    report(state, "volume", [&] { benchmark::DoNotOptimize(r.buildDensityVolume(largest)); });
    report(state, "cloud_sun", [&] { r.prepareCloudSun(); });
    report(state, "shadows", [&] { r.prepareCloudShadows(); });
    report(state, "light", [&] { r.prepareCloudLighting(); });
    report(state, "sky", [&] { r.prepareSkyIrradiance(); });
    report(state, "reflections", [&] { r.prepareReflections(); });
    report(state, "rows", [&] {
      foundation::boundedParallel(
          frameHeight, 2, noProgress,
          [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>&) {
            std::vector<planets::Pixel> line(frameWidth);
            for (std::uint64_t j = begin; j < end; ++j) {
              for (int i = 0; i < frameWidth; ++i) {
                line[i] = r.pixel(i, static_cast<double>(j));
              }
              benchmark::DoNotOptimize(line.data());
            }
          });
    });

    seconds += 1000;
    const planets::Frame quadrants = fullHd(seconds);
    const double windowsCpuStart = processSeconds();
    const double windowsWall = secondsOf([&] {
      for (const int y0 : {0, frameHeight / 2}) {
        for (const int x0 : {0, frameWidth / 2}) {
          renderWindow(settings, quadrants, x0, y0, frameWidth / 2, frameHeight / 2);
        }
      }
    });
    const double windowsCpu = processSeconds() - windowsCpuStart;
    state.counters["windows4_cpu"] = windowsCpu;
    state.counters["windows4_wall"] = windowsWall;
    state.counters["windows4_ratio"] = windowsCpu / frameCpu;

    const auto peak = peakMemory().find(name);
    if (peak != peakMemory().end()) state.counters["peak_rss_mib"] = peak->second;
    state.SetIterationTime(frameWall);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const std::string& scene : scenes) {
    for (const int quality : qualities) {
      const std::string name = caseOf(scene, quality);
      addSceneCase(name, scene, quality,
                   [name](benchmark::State& state, const planets::Settings& settings) {
                     cloudFrame(state, name, settings);
                   });
    }
  }
  const std::regex selected = filterOf(argc, argv);
  return runCases(argc, argv, [&] { measurePeaks(selected); });
}
