// The cloud light pass alone: a renderer is built without its light grid,
// then prepareCloudLighting runs on it once, timed, with the memory it takes
// and a hash of the grid it leaves (the same bits before and after a change).
// The 960 x 540 case is small enough for callgrind: run with
// --instr-atstart=no, the pass alone is instrumented and counted.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include "foundation/BoundedParallel.h"
#include "render/Renderer.h"
#include "render/volume/CloudLight.h"
#include "scene/Frame.h"
#include "scene/Settings.h"

namespace {

const std::function<void()> noProgress = [] {};

double processSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The process's peak resident memory since the last reset, in MiB (0 where
// /proc does not tell).
double peakResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

// Starts a new peak at the present resident size.
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::uint64_t gridHash(const std::vector<planets::V>& grid) {
  std::uint64_t hash = 1469598103934665603ull;
  for (const planets::V& v : grid) {
    for (const double c : {v.x, v.y, v.z}) {
      hash = (hash ^ std::bit_cast<std::uint64_t>(c)) * 1099511628211ull;
    }
  }
  return hash;
}

// Counters, seconds unless noted:
//   cpu           processor seconds of all threads in the pass
//   wall          the pass's wall time
//   busy          cpu / (wall x threads), ratio
//   threads       the calling thread and the free worker slots (count)
//   recorded_MiB  the most the ray-step recording held at once
//   items         the pass's work items, rows of one layer (count)
//   kept_steps    items whose whole steps the later orders replay (count)
//   kept_weights  items of which they replay the weights only (count)
//   peak_MiB      the process's peak resident memory during the pass above
//                 what it held before
// The label is the hash of the grid's bits.
void lightPass(benchmark::State& state, planets::Settings settings, int width, int height,
               std::size_t budget) {
  planets::Frame frame;
  frame.width = width;
  frame.height = height;
  planets::Settings without = settings;
  without.cloudLighting = 0;
  planets::Renderer renderer(without, frame, noProgress);
  renderer.settings.cloudLighting = settings.cloudLighting;

  for (auto _ : state) {
    renderer.cloudLight.clear();
    planets::cloud_light_recording::Probe probe;
    if (budget > 0) probe.budget = budget;
    const planets::cloud_light_recording::ScopedProbe installed(probe);
    const double threads = 1 + foundation::freeWorkerSlots();
    resetPeakResident();
    const double residentBefore = peakResidentMiB();
    const double cpuBefore = processSeconds();
    const auto start = std::chrono::steady_clock::now();
    CALLGRIND_START_INSTRUMENTATION;
    renderer.prepareCloudLighting();
    CALLGRIND_STOP_INSTRUMENTATION;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = processSeconds() - cpuBefore;
    state.SetIterationTime(wall);
    state.counters["cpu"] = cpu;
    state.counters["wall"] = wall;
    state.counters["busy"] = wall > 0 ? cpu / (wall * threads) : 0;
    state.counters["threads"] = threads;
    state.counters["recorded_MiB"] = static_cast<double>(probe.peakBytes) / (1 << 20);
    state.counters["items"] = probe.items;
    state.counters["kept_steps"] = probe.itemsKeepingSteps;
    state.counters["kept_weights"] = probe.itemsKeepingWeights;
    state.counters["peak_MiB"] = peakResidentMiB() - residentBefore;
    char label[32];
    std::snprintf(label, sizeof label, "grid %016llx",
                  static_cast<unsigned long long>(gridHash(renderer.cloudLight)));
    state.SetLabel(label);
  }
}

// The largest grid there is: 192 columns, 16 layers, 64 directions.
planets::Settings largestGrid() {
  planets::Settings s;
  s.radius = 0.5;
  s.quality = 2;
  s.cloudPathQuality = 3;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  // A budget of 0 is the pass's own; the smaller one puts the 960 x 540
  // grid under the pressure the pass's own budget puts on a 1920 x 1080 one.
  struct Case {
    const char* name;
    planets::Settings settings;
    int width, height;
    std::size_t budget;
  };
  const auto withQuality = [](double quality) {
    planets::Settings s;
    s.quality = quality;
    return s;
  };
  static const std::vector<Case> cases{
      {"LightPass/Default/960x540/Fine", withQuality(1), 960, 540, 0},
      {"LightPass/Default/960x540/Fine/64MiB", withQuality(1), 960, 540, std::size_t{64} << 20},
      {"LightPass/Default/1920x1080/Fine", withQuality(1), 1920, 1080, 0},
      {"LightPass/Default/1920x1080/Final", withQuality(2), 1920, 1080, 0},
      {"LightPass/Largest/1920x1080/Final", largestGrid(), 1920, 1080, 0},
  };
  for (const Case& c : cases) {
    benchmark::RegisterBenchmark(c.name, [&c](benchmark::State& state) {
      lightPass(state, c.settings, c.width, c.height, c.budget);
    })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
