// Full-frame renders of a few presets at each sampling quality: the wall time,
// the share of it spent preparing the renderer, and the gain from the worker
// pool over a single thread.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

struct Case {
  const char* preset;
  bool withoutCloudsAndAir;
  std::vector<int> qualities;
};

// Option indices of the "quality" choice.
constexpr int draft = 0;
constexpr int fine = 1;
constexpr int finalQuality = 2;
constexpr int balancedGas = 3;

const char* qualityLabel(int quality) {
  switch (quality) {
    case draft: return "Draft";
    case fine: return "Fine";
    case finalQuality: return "Final";
    default: return "Balanced";
  }
}

// The case's scene, or nothing after marking the benchmark failed when the
// preset is missing.
std::optional<planets::Settings> settingsFor(benchmark::State& state, const Case& c, int quality) {
  const std::vector<std::string>& names = planets::presetNames();
  const auto found = std::find(names.begin(), names.end(), c.preset);
  if (found == names.end()) {
    state.SkipWithError("No such preset");
    return std::nullopt;
  }
  planets::Settings settings = planets::preset(static_cast<int>(found - names.begin()));
  if (c.withoutCloudsAndAir) {
    settings.clouds = 0;
    settings.atmosphere = 0;
  }
  settings.quality = quality;
  return settings;
}

// A benchmark name without spaces, so that filters stay simple.
std::string caseName(const char* group, const Case& c) {
  std::string preset = c.preset;
  std::replace(preset.begin(), preset.end(), ' ', '_');
  return std::string(group) + "/" + preset;
}

planets::Frame fullHd() {
  planets::Frame frame;
  frame.width = frameWidth;
  frame.height = frameHeight;
  frame.renderScaleX = 1;
  frame.renderScaleY = 1;
  frame.pixelAspect = 1;
  frame.seconds = 0;
  return frame;
}

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The fastest of a few runs of work: other load on the machine only ever adds
// time. Runs it at least once and again while the runs so far took under a
// second, at most five times, so the slow cases run once.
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

const std::function<void()> noProgress = [] {};

// Fresh builds of the maps the process-wide caches hold for this renderer's
// scene: what a first render in a fresh process pays on top of a warm one.
double freshMapSeconds(const planets::Renderer& renderer) {
  double seconds = 0;
  if (renderer.surfaceMap) {
    seconds += fastestSeconds([&] { benchmark::DoNotOptimize(renderer.buildSurfaceMap()); });
  }
  if (renderer.gasHeightMap) {
    seconds += fastestSeconds([&] { benchmark::DoNotOptimize(renderer.buildGasHeightMap()); });
  }
  return seconds;
}

// The single-thread comparison renders only a band of rows through the
// planet's centre, so that the slow qualities stay within a short run; the
// band is all planet, the costly part of the frame. 64 rows are 32 loop
// chunks of 2 rows, whole rounds on pools of 8 or 16 threads, so the split
// itself does not cap the speed-up.
constexpr int bandRows = 64;

// Counters, all in seconds except the ratios, each time the fastest of its
// runs:
//   wall        render() of the whole frame on the full pool, caches warm
//   prep_warm   the Renderer constructor alone, caches warm
//   prep_cold   prep_warm plus fresh builds of the cached maps this scene uses,
//               i.e. the preparation of a first render in a fresh process
//   rows        wall - prep_warm: the pixel loop
//   prep_share  prep_cold / (prep_cold + rows), the cold first render's share
//   band        render() of the band on the full pool
//   band_serial the same with every worker slot held (a pool of 0)
//   speedup     band_serial / band
void renderCase(benchmark::State& state, const Case& c, int quality) {
  const std::optional<planets::Settings> scene = settingsFor(state, c, quality);
  if (!scene) return;
  const planets::Settings& settings = *scene;
  const planets::Frame frame = fullHd();
  std::vector<planets::Pixel> image(static_cast<std::size_t>(frameWidth) * frameHeight);
  const auto renderRows = [&](int y0, int height) {
    planets::render(settings, frame, 0, y0, frameWidth, height, image.data(), noProgress);
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  };
  const int centreRow = static_cast<int>(settings.centerY * frameHeight);
  const int bandStart = std::clamp(centreRow - bandRows / 2, 0, frameHeight - bandRows);

  for (auto _ : state) {
    // This construction fills the process-wide caches, whatever ran before.
    const planets::Renderer warmUp(settings, frame, noProgress);
    const double freshMaps = freshMapSeconds(warmUp);
    const double prepWarm =
        fastestSeconds([&] { const planets::Renderer renderer(settings, frame, noProgress); });

    const double wall = fastestSeconds([&] { renderRows(0, frameHeight); });
    state.SetIterationTime(wall);

    const double band = fastestSeconds([&] { renderRows(bandStart, bandRows); });
    double bandSerial = 0;
    {
      const auto held = foundation::holdWorkerSlots();
      bandSerial = fastestSeconds([&] { renderRows(bandStart, bandRows); });
    }

    const double prepCold = prepWarm + freshMaps;
    const double rows = std::max(0.0, wall - prepWarm);
    state.counters["wall"] = wall;
    state.counters["prep_warm"] = prepWarm;
    state.counters["prep_cold"] = prepCold;
    state.counters["rows"] = rows;
    state.counters["prep_share"] = prepCold / (prepCold + rows);
    state.counters["band"] = band;
    state.counters["band_serial"] = bandSerial;
    state.counters["speedup"] = bandSerial / band;
  }
}

// The cold preparation alone (constructor with warm caches plus fresh map
// builds), on the full pool and on a pool of 0:
//   prep_cold, prep_serial in seconds, speedup their ratio.
void prepareCase(benchmark::State& state, const Case& c) {
  const std::optional<planets::Settings> scene = settingsFor(state, c, fine);
  if (!scene) return;
  const planets::Settings& settings = *scene;
  const planets::Frame frame = fullHd();
  const auto coldPreparation = [&] {
    std::unique_ptr<planets::Renderer> renderer;
    const double constructor = fastestSeconds(
        [&] { renderer = std::make_unique<planets::Renderer>(settings, frame, noProgress); });
    return constructor + freshMapSeconds(*renderer);
  };

  for (auto _ : state) {
    { const planets::Renderer warmUp(settings, frame, noProgress); }
    const double parallel = coldPreparation();
    state.SetIterationTime(parallel);
    double serial = 0;
    {
      const auto held = foundation::holdWorkerSlots();
      serial = coldPreparation();
    }
    state.counters["prep_cold"] = parallel;
    state.counters["prep_serial"] = serial;
    state.counters["speedup"] = serial / parallel;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Mars with its cloud and air layers off: that case times the bare surface.
  static const std::vector<Case> cases{
      {"Cratered moon", false, {draft, fine, finalQuality}},
      {"Airless iron world", false, {draft, fine, finalQuality}},
      {"Mars", true, {draft, fine, finalQuality}},
      {"Frozen ocean", false, {draft, fine, finalQuality}},
      {"Jupiter", false, {draft, fine, finalQuality, balancedGas}},
      {"Neptune", false, {draft, fine, finalQuality, balancedGas}},
  };
  for (const Case& c : cases) {
    for (const int quality : c.qualities) {
      const std::string name = caseName("Render", c) + "/" + qualityLabel(quality);
      benchmark::RegisterBenchmark(name.c_str(), [&c, quality](benchmark::State& state) {
        renderCase(state, c, quality);
      })
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (const Case& c : cases) {
    const std::string name = caseName("Prepare", c);
    benchmark::RegisterBenchmark(name.c_str(),
                                 [&c](benchmark::State& state) { prepareCase(state, c); })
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
