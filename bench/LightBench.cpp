// The light passes at 1920 x 1080: the cloud light grid, the sky irradiance
// grid and the ocean reflection grid, each timed on its own, cold and warm,
// on the full pool and on one thread; and the whole frame, cold and warm.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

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

// Option indices of the "quality" choice.
constexpr int fine = 1;
constexpr int finalQuality = 2;

const std::function<void()> noProgress = [] {};

planets::Frame fullHd() {
  planets::Frame frame;
  frame.width = frameWidth;
  frame.height = frameHeight;
  return frame;
}

// The named preset, or the default scene for "Default".
std::optional<planets::Settings> sceneFor(benchmark::State& state, const std::string& name,
                                          int quality) {
  planets::Settings settings;
  if (name != "Default") {
    const std::vector<std::string>& names = planets::presetNames();
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end()) {
      state.SkipWithError("No such preset");
      return std::nullopt;
    }
    settings = planets::preset(static_cast<int>(found - names.begin()));
  }
  settings.quality = quality;
  return settings;
}

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double peakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;
}

// Counters, in seconds unless noted:
//   frame_cold     render() of the whole frame, the first of this scene in
//                  the process (its cached maps built afresh)
//   frame_warm     the same again, caches warm
//   <pass>_cold    the pass on a renderer that has not run it yet
//   <pass>_warm    the same pass run again on that renderer
//   <pass>_serial  the same with every worker slot held (one thread)
//   <pass>_speedup <pass>_serial / <pass>_warm
//   peak_MiB       the process's peak resident memory so far
// Passes: light (prepareCloudLighting), sky (prepareSkyIrradiance),
// reflections (prepareReflections), in the constructor's order, each on the
// renderer of the frame with its own grid cleared first.
void lightCase(benchmark::State& state, const std::string& name, int quality) {
  const std::optional<planets::Settings> scene = sceneFor(state, name, quality);
  if (!scene) return;
  const planets::Settings& settings = *scene;
  const planets::Frame frame = fullHd();
  std::vector<planets::Pixel> image(static_cast<std::size_t>(frameWidth) * frameHeight);
  const auto renderFrame = [&] {
    planets::render(settings, frame, 0, 0, frameWidth, frameHeight, image.data(), noProgress);
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  };

  for (auto _ : state) {
    const double frameCold = secondsOf(renderFrame);
    const double frameWarm = secondsOf(renderFrame);
    state.SetIterationTime(frameWarm);
    state.counters["frame_cold"] = frameCold;
    state.counters["frame_warm"] = frameWarm;

    // A renderer without the three grids, which are then built by hand.
    planets::Settings without = settings;
    without.cloudLighting = 0;
    without.surfaceSkyLight = 0;
    without.oceanReflections = 0;
    planets::Renderer renderer(without, frame, noProgress);
    renderer.settings.cloudLighting = settings.cloudLighting;
    renderer.settings.surfaceSkyLight = settings.surfaceSkyLight;
    renderer.settings.oceanReflections = settings.oceanReflections;

    struct Pass {
      const char* name;
      void (planets::Renderer::*prepare)();
      std::function<void()> clear;
    };
    const Pass passes[] = {
        {"light", &planets::Renderer::prepareCloudLighting, [&] { renderer.cloudLight.clear(); }},
        {"sky", &planets::Renderer::prepareSkyIrradiance, [&] { renderer.skyGrid.clear(); }},
        {"reflections", &planets::Renderer::prepareReflections,
         [&] { renderer.reflectionGrid.clear(); }},
    };
    for (const Pass& pass : passes) {
      const auto run = [&] { (renderer.*pass.prepare)(); };
      const double cold = secondsOf(run);
      pass.clear();
      const double warm = secondsOf(run);
      pass.clear();
      double serial = 0;
      {
        const auto held = foundation::holdWorkerSlots();
        serial = secondsOf(run);
      }
      const std::string prefix = pass.name;
      state.counters[prefix + "_cold"] = cold;
      state.counters[prefix + "_warm"] = warm;
      state.counters[prefix + "_serial"] = serial;
      state.counters[prefix + "_speedup"] = warm > 0 ? serial / warm : 0;
    }
    state.counters["peak_MiB"] = peakResidentMiB();
  }
}

}  // namespace

int main(int argc, char** argv) {
  static const std::vector<std::string> scenes{"Default", "Earth", "Titan haze", "Volcanic world"};
  for (const std::string& scene : scenes) {
    for (const int quality : {fine, finalQuality}) {
      std::string name = "Light/" + scene + (quality == fine ? "/Fine" : "/Final");
      std::replace(name.begin(), name.end(), ' ', '_');
      benchmark::RegisterBenchmark(name.c_str(), [&scene, quality](benchmark::State& state) {
        lightCase(state, scene, quality);
      })
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
