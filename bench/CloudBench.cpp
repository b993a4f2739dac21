// The weather grid and the cloud density volume of clouded presets at
// 1920 x 1080: each pass cold (fresh builds, as in a first render) and warm
// (the pass of a later render with the caches filled), the packed volume's
// size and occupancy, and the peak resident memory of a whole frame.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/Pyramid.h"
#include "render/Renderer.h"
#include "render/volume/PackedCloudVolume.h"
#include "scene/Frame.h"
#include "scene/Presets.h"
#include "scene/Settings.h"

namespace {

constexpr int frameWidth = 1920;
constexpr int frameHeight = 1080;
// The density cache's byte budget.
constexpr std::uint64_t volumeBudget = std::uint64_t{192} << 20;
constexpr int fine = 1;

const std::function<void()> noProgress = [] {};

const std::vector<const char*> presets{"Earth", "Cloud-covered Venus"};

planets::Settings presetSettings(const char* name, int quality) {
  const std::vector<std::string>& names = planets::presetNames();
  const auto found = std::find(names.begin(), names.end(), name);
  planets::Settings s = planets::preset(static_cast<int>(found - names.begin()));
  s.quality = quality;
  return s;
}

planets::Frame fullHd() {
  planets::Frame frame;
  frame.width = frameWidth;
  frame.height = frameHeight;
  return frame;
}

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor seconds of the whole process (every thread) spent on work: a
// figure that load from other processes inflates far less than wall time.
double processorSeconds(const std::function<void()>& work) {
  const auto used = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  };
  const double start = used();
  work();
  return used() - start;
}

// The fastest of up to five runs that together take about a second: other
// load on the machine only ever adds time.
double fastestSeconds(const std::function<void()>& work) {
  double fastest = secondsOf(work);
  double total = fastest;
  for (int run = 1; run < 5 && total < 1; ++run) {
    const double seconds = secondsOf(work);
    fastest = std::min(fastest, seconds);
    total += seconds;
  }
  return fastest;
}

// Peak resident memory, in MiB, of a child process that renders one whole
// frame of each preset from cold caches. Measured before any thread exists,
// so that the children can be forked safely.
std::map<std::string, double> framePeakMemory() {
  std::map<std::string, double> peaks;
  for (const char* name : presets) {
    const pid_t child = fork();
    if (child == 0) {
      std::vector<planets::Pixel> image(static_cast<std::size_t>(frameWidth) * frameHeight);
      planets::render(presetSettings(name, fine), fullHd(), 0, 0, frameWidth, frameHeight,
                      image.data(), noProgress);
      _exit(0);
    }
    int status = 0;
    rusage usage{};
    if (child > 0 && wait4(child, &status, 0, &usage) == child && WIFEXITED(status) &&
        WEXITSTATUS(status) == 0) {
      peaks[name] = static_cast<double>(usage.ru_maxrss) / 1024;
    }
  }
  return peaks;
}

std::map<std::string, double>& peakMemory() {
  static std::map<std::string, double> peaks;
  return peaks;
}

// Counters, in seconds unless noted, each time the fastest of its runs:
//   weather_cold   a fresh weather grid (fill and storm-top spreading)
//   weather_warm   the weather pass of a later render (a cache hit, or the
//                  same build when the grid is too large to cache)
//   volume_fill    a fresh density volume
//   volume_pyramid its pyramid
//   volume_pack    its packed form, when the pyramid is over the budget
//   volume_cold    the density pass of a first render: fill, pyramid and,
//                  when over the budget, packing
//   volume_warm    the density pass of a later render when no render holds
//                  the volume any more: the cached pyramid, or an expansion
//                  of the packed volume and a new pyramid
//   volume_shared  the same while another render still holds the expansion
//   packed_mib     the packed volume's memory in MiB (0: cached as a pyramid)
//   occupancy      the fraction of non-zero voxels, ratio
//   weather_cpu, volume_fill_cpu
//                  processor seconds of all threads for a fresh weather grid
//                  and a fresh volume fill
//   peak_rss_mib   peak resident memory of a whole Fine frame in a fresh
//                  process, MiB
void cloudCase(benchmark::State& state, const char* name, int quality) {
  const planets::Settings settings = presetSettings(name, quality);
  const planets::Frame frame = fullHd();
  for (auto _ : state) {
    // Fills the caches, whatever ran before.
    planets::Renderer r(settings, frame, noProgress);
    const double weatherCold =
        fastestSeconds([&] { benchmark::DoNotOptimize(r.buildWeatherGrid()); });
    const double weatherWarm = fastestSeconds([&] { r.prepareWeatherGrid(); });

    double largest = 0;
    std::shared_ptr<const std::vector<float>> volume;
    const double fill = fastestSeconds([&] { volume = r.buildDensityVolume(largest); });
    std::shared_ptr<const planets::Renderer::Pyramid> pyramid;
    const double levels =
        fastestSeconds([&] { pyramid = r.makePyramid(volume, r.volumeColumns, r.volumeLayers); });
    std::uint64_t pyramidBytes = 0;
    for (const auto& level : pyramid->levels) pyramidBytes += 4 * level->capacity();
    std::shared_ptr<const planets::PackedCloudVolume> packed;
    double pack = 0;
    if (pyramidBytes > volumeBudget) {
      pack = fastestSeconds(
          [&] { packed = planets::PackedCloudVolume::pack(*volume, volumeBudget, noProgress); });
    }
    std::uint64_t occupied = 0;
    for (const float v : *volume) occupied += v != 0;

    const double shared = fastestSeconds([&] { r.prepareDensityVolume(); });
    const double warm = fastestSeconds([&] {
      r.densityPyramid.reset();
      r.densityVolume.reset();
      r.prepareDensityVolume();
    });
    // What a later render reads, expanded or not, is the fresh build's bits.
    bool same = r.densityPyramid->levels.size() == pyramid->levels.size();
    for (std::size_t l = 0; same && l < pyramid->levels.size(); ++l) {
      const std::vector<float>& a = *r.densityPyramid->levels[l];
      const std::vector<float>& b = *pyramid->levels[l];
      same = a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
    }
    if (!same || r.maxCloudDensity != 1.000001 * largest) {
      state.SkipWithError("The cached volume differs from a fresh build");
      return;
    }

    const double weatherCpu =
        processorSeconds([&] { benchmark::DoNotOptimize(r.buildWeatherGrid()); });
    const double fillCpu =
        processorSeconds([&] { benchmark::DoNotOptimize(r.buildDensityVolume(largest)); });

    state.SetIterationTime(weatherCold + fill + levels + pack);
    state.counters["weather_cpu"] = weatherCpu;
    state.counters["volume_fill_cpu"] = fillCpu;
    state.counters["weather_cold"] = weatherCold;
    state.counters["weather_warm"] = weatherWarm;
    state.counters["volume_fill"] = fill;
    state.counters["volume_pyramid"] = levels;
    state.counters["volume_pack"] = pack;
    state.counters["volume_cold"] = fill + levels + pack;
    state.counters["volume_warm"] = warm;
    state.counters["volume_shared"] = shared;
    state.counters["packed_mib"] = packed ? static_cast<double>(packed->memory()) / (1 << 20) : 0;
    state.counters["occupancy"] =
        static_cast<double>(occupied) / static_cast<double>(r.densityVolume->size());
    const auto peak = peakMemory().find(name);
    if (quality == fine && peak != peakMemory().end())
      state.counters["peak_rss_mib"] = peak->second;
  }
}

const char* qualityLabel(int quality) {
  return quality == 0 ? "Draft" : (quality == 1 ? "Fine" : "Final");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  peakMemory() = framePeakMemory();
  for (const char* name : presets) {
    for (const int quality : {0, 1, 2}) {
      std::string label = std::string("Clouds/") + name + "/" + qualityLabel(quality);
      std::replace(label.begin(), label.end(), ' ', '_');
      benchmark::RegisterBenchmark(
          label.c_str(),
          [name, quality](benchmark::State& state) { cloudCase(state, name, quality); })
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
