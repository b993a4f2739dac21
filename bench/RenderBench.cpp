// Full-frame renders of a few presets at each sampling quality: the wall time,
// the share of it spent preparing the renderer, and the gain from the worker
// pool over a single thread.

#include <algorithm>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"

namespace {

using namespace bench;

struct Case {
  const char* preset;
  bool withoutCloudsAndAir;
  std::vector<int> qualities;
};

// The preset's scene as the case renders it.
planets::Settings caseScene(const Case& c, planets::Settings settings) {
  if (c.withoutCloudsAndAir) {
    settings.clouds = 0;
    settings.atmosphere = 0;
  }
  return settings;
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
void renderCase(benchmark::State& state, const planets::Settings& settings) {
  FrameImage image(fullHd());

  for (auto _ : state) {
    const Preparation prep = timePreparation(settings, image.frame());
    const double wall = fastestSeconds([&] { image.render(settings); });
    state.SetIterationTime(wall);
    const BandTiming band = timeBand(image, settings, bandRows, fastestSeconds);

    const double rows = std::max(0.0, wall - prep.warm);
    state.counters["wall"] = wall;
    state.counters["prep_warm"] = prep.warm;
    state.counters["prep_cold"] = prep.cold;
    state.counters["rows"] = rows;
    state.counters["prep_share"] = prep.cold / (prep.cold + rows);
    state.counters["band"] = band.pool;
    state.counters["band_serial"] = band.serial;
    state.counters["speedup"] = band.serial / band.pool;
  }
}

// The cold preparation alone (constructor with warm caches plus fresh map
// builds), on the full pool and on a pool of 0:
//   prep_cold, prep_serial in seconds, speedup their ratio.
void prepareCase(benchmark::State& state, const planets::Settings& settings) {
  const auto coldPreparation = [&] { return timePreparation(settings, fullHd()).cold; };

  for (auto _ : state) {
    const double parallel = coldPreparation();
    state.SetIterationTime(parallel);
    const double serial = onOneThread(coldPreparation);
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
      addSceneCase(caseName(std::string("Render/") + c.preset + "/" + qualityLabel(quality)),
                   c.preset, quality,
                   [&c](benchmark::State& state, const planets::Settings& scene) {
                     renderCase(state, caseScene(c, scene));
                   });
    }
  }
  for (const Case& c : cases) {
    addSceneCase(caseName(std::string("Prepare/") + c.preset), c.preset, fine,
                 [&c](benchmark::State& state, const planets::Settings& scene) {
                   prepareCase(state, caseScene(c, scene));
                 });
  }
  return runCases(argc, argv);
}
