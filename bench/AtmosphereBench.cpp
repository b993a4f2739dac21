// The air's cost: full-frame renders of worlds with air against the same
// worlds without it, the optical-depth table's build cold and warm, and the
// gain from the worker pool over a single thread.

#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "render/Renderer.h"

namespace {

using namespace bench;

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
void airCase(benchmark::State& state, const planets::Settings& aired) {
  planets::Settings airless = aired;
  airless.atmosphere = 0;
  FrameImage image(fullHd());

  for (auto _ : state) {
    // Fill the process-wide caches for both scenes.
    { const planets::Renderer warmUp(aired, image.frame(), noProgress); }
    { const planets::Renderer warmUp(airless, image.frame(), noProgress); }

    const Timing withAir = fastestTiming([&] { image.render(aired); });
    const Timing withoutAir = fastestTiming([&] { image.render(airless); });
    const double wall = withAir.wall;
    const double wallAirless = withoutAir.wall;
    const double cpu = withAir.cpu;
    const double cpuAirless = withoutAir.cpu;
    state.SetIterationTime(wall);
    const BandTiming band = timeBand(image, aired, bandRows, fastestSeconds);
    state.counters["wall"] = wall;
    state.counters["wall_airless"] = wallAirless;
    state.counters["air"] = wall - wallAirless;
    state.counters["air_share"] = (wall - wallAirless) / wall;
    state.counters["cpu"] = cpu;
    state.counters["cpu_airless"] = cpuAirless;
    state.counters["cpu_share"] = (cpu - cpuAirless) / cpu;
    state.counters["band"] = band.pool;
    state.counters["band_serial"] = band.serial;
    state.counters["speedup"] = band.serial / band.pool;
  }
}

// The atmosphere pass alone on a built renderer:
//   table_cold   a fresh table (a key the cache has never held) on the full pool
//   table_serial the same on a pool of 0
//   table_warm   the pass finding its key in the cache
//   speedup      table_serial / table_cold
void tableCase(benchmark::State& state, const planets::Settings& settings) {
  planets::Renderer renderer(settings, fullHd(), noProgress);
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
    const double serial = onOneThread([&] { return fastestSeconds(coldPass); });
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
      addSceneCase(caseName(std::string("Air/") + preset + "/" + qualityLabel(quality)), preset,
                   quality, airCase);
    }
  }
  for (const char* preset : presets) {
    addSceneCase(caseName(std::string("AirTable/") + preset), preset, fine, tableCase);
  }
  return runCases(argc, argv);
}
