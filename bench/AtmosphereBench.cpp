// The air's cost: full-frame renders of worlds with air against the same
// worlds without it, the optical-depth table's build cold and warm, and the
// gain from the worker pool over a single thread.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/BoundedParallel.h"
#include "render/Renderer.h"
#include "scene/Frame.h"
#include "scene/Presets.h"
#include "scene/Settings.h"

namespace {

constexpr int frameWidth = 1920;
constexpr int frameHeight = 1080;

// Option indices of the "quality" choice.
constexpr int draft = 0;
constexpr int fine = 1;
constexpr int finalQuality = 2;

const char* qualityLabel(int quality) {
  switch (quality) {
    case draft: return "Draft";
    case fine: return "Fine";
    default: return "Final";
  }
}

std::optional<planets::Settings> presetSettings(benchmark::State& state, const char* preset) {
  const std::vector<std::string>& names = planets::presetNames();
  const auto found = std::find(names.begin(), names.end(), preset);
  if (found == names.end()) {
    state.SkipWithError("No such preset");
    return std::nullopt;
  }
  return planets::preset(static_cast<int>(found - names.begin()));
}

std::string caseName(const char* group, const char* preset) {
  std::string name = preset;
  std::replace(name.begin(), name.end(), ' ', '_');
  return std::string(group) + "/" + name;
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

// The fastest of a few runs: other load on the machine only ever adds time.
// Runs again while the runs so far took under a second, at most five times.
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

// The fastest wall time and the least processor time (summed over every
// thread of the process) of the runs fastestSeconds makes: on a shared
// machine the processor time tells the work apart from the waiting.
struct Timing {
  double wall;
  double cpu;
};

Timing fastestTiming(const std::function<void()>& work) {
  Timing best{1e300, 1e300};
  const double wall = fastestSeconds([&] {
    const std::clock_t start = std::clock();
    work();
    best.cpu = std::min(best.cpu, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
  });
  best.wall = wall;
  return best;
}

const std::function<void()> noProgress = [] {};

// The single-thread comparison renders a band of 32 rows through the
// planet's centre: 16 chunks of 2 rows, one round on a pool of 15 workers
// and the caller, all planet and air, so that Final stays within minutes.
constexpr int bandRows = 32;

// Counters, in seconds except the ratios, each the fastest of its runs with
// warm caches:
//   wall         render() of the whole frame on the full pool, with air
//   wall_airless the same frame with `atmosphere` 0
//   air          wall - wall_airless, what the air adds
//   air_share    air / wall
//   cpu          processor time of the whole frame with air, all threads
//   cpu_airless  the same without air
//   cpu_share    (cpu - cpu_airless) / cpu, the air's share of the work
//   band         render() of the band on the full pool, with air
//   band_serial  the same with every worker slot held (a pool of 0)
//   speedup      band_serial / band
void airCase(benchmark::State& state, const char* preset, int quality) {
  std::optional<planets::Settings> scene = presetSettings(state, preset);
  if (!scene) return;
  planets::Settings aired = *scene;
  aired.quality = quality;
  planets::Settings airless = aired;
  airless.atmosphere = 0;
  const planets::Frame frame = fullHd();
  std::vector<planets::Pixel> image(static_cast<std::size_t>(frameWidth) * frameHeight);
  const auto renderRows = [&](const planets::Settings& settings, int y0, int height) {
    planets::render(settings, frame, 0, y0, frameWidth, height, image.data(), noProgress);
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  };
  const int centreRow = static_cast<int>(aired.centerY * frameHeight);
  const int bandStart = std::clamp(centreRow - bandRows / 2, 0, frameHeight - bandRows);

  for (auto _ : state) {
    // Fill the process-wide caches for both scenes.
    { const planets::Renderer warmUp(aired, frame, noProgress); }
    { const planets::Renderer warmUp(airless, frame, noProgress); }

    const Timing withAir = fastestTiming([&] { renderRows(aired, 0, frameHeight); });
    const Timing withoutAir = fastestTiming([&] { renderRows(airless, 0, frameHeight); });
    const double wall = withAir.wall;
    const double wallAirless = withoutAir.wall;
    const double cpu = withAir.cpu;
    const double cpuAirless = withoutAir.cpu;
    state.SetIterationTime(wall);
    const double band = fastestSeconds([&] { renderRows(aired, bandStart, bandRows); });
    double bandSerial = 0;
    {
      const auto held = foundation::holdWorkerSlots();
      bandSerial = fastestSeconds([&] { renderRows(aired, bandStart, bandRows); });
    }
    state.counters["wall"] = wall;
    state.counters["wall_airless"] = wallAirless;
    state.counters["air"] = wall - wallAirless;
    state.counters["air_share"] = (wall - wallAirless) / wall;
    state.counters["cpu"] = cpu;
    state.counters["cpu_airless"] = cpuAirless;
    state.counters["cpu_share"] = (cpu - cpuAirless) / cpu;
    state.counters["band"] = band;
    state.counters["band_serial"] = bandSerial;
    state.counters["speedup"] = bandSerial / band;
  }
}

// The atmosphere pass alone on a built renderer:
//   table_cold   a fresh table (a key the cache has never held) on the full pool
//   table_serial the same on a pool of 0
//   table_warm   the pass finding its key in the cache
//   speedup      table_serial / table_cold
void tableCase(benchmark::State& state, const char* preset) {
  std::optional<planets::Settings> scene = presetSettings(state, preset);
  if (!scene) return;
  planets::Renderer renderer(*scene, fullHd(), noProgress);
  const double density = renderer.settings.atmosphere;
  // Each cold run changes the density by a few units in the last place, so
  // every run misses the cache and builds the same work afresh.
  int fresh = 0;
  const auto coldPass = [&] {
    renderer.settings.atmosphere = density * (1 + 1e-15 * ++fresh);
    renderer.prepareAtmosphere();
    benchmark::DoNotOptimize(renderer.airDepthTable.get());
  };
  for (auto _ : state) {
    const double cold = fastestSeconds(coldPass);
    state.SetIterationTime(cold);
    double serial = 0;
    {
      const auto held = foundation::holdWorkerSlots();
      serial = fastestSeconds(coldPass);
    }
    const double warm = fastestSeconds([&] {
      renderer.prepareAtmosphere();
      benchmark::DoNotOptimize(renderer.airDepthTable.get());
    });
    state.counters["table_cold"] = cold;
    state.counters["table_serial"] = serial;
    state.counters["table_warm"] = warm;
    state.counters["speedup"] = serial / cold;
  }
}

}  // namespace

int main(int argc, char** argv) {
  static const std::vector<const char*> presets{"Earth", "Titan haze"};
  for (const char* preset : presets) {
    for (const int quality : {draft, fine, finalQuality}) {
      const std::string name = caseName("Air", preset) + "/" + qualityLabel(quality);
      benchmark::RegisterBenchmark(name.c_str(), [preset, quality](benchmark::State& state) {
        airCase(state, preset, quality);
      })
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (const char* preset : presets) {
    const std::string name = caseName("AirTable", preset);
    benchmark::RegisterBenchmark(name.c_str(),
                                 [preset](benchmark::State& state) { tableCase(state, preset); })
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
