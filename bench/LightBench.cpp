// The light passes at 1920 x 1080: the cloud light grid, the sky irradiance
// grid and the ocean reflection grid, each timed on its own, cold and warm,
// on the full pool and on one thread; and the whole frame, cold and warm.

#include <functional>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "render/Renderer.h"

namespace {

using namespace bench;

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
void lightCase(benchmark::State& state, const planets::Settings& settings) {
  FrameImage image(fullHd());

  for (auto _ : state) {
    const double frameCold = secondsOf([&] { image.render(settings); });
    const double frameWarm = secondsOf([&] { image.render(settings); });
    state.SetIterationTime(frameWarm);
    state.counters["frame_cold"] = frameCold;
    state.counters["frame_warm"] = frameWarm;

    // A renderer without the three grids, which are then built by hand.
    planets::Settings without = settings;
    without.cloudLighting = 0;
    without.surfaceSkyLight = 0;
    without.oceanReflections = 0;
    planets::Renderer renderer(without, image.frame(), noProgress);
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
      const double serial = onOneThread([&] { return secondsOf(run); });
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
      addSceneCase(caseName("Light/" + scene + "/" + qualityLabel(quality)), scene, quality,
                   lightCase);
    }
  }
  return runCases(argc, argv);
}
