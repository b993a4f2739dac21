// A 1920 x 1080 cratered planet with three cratered moons (one in the
// planet's shadow, one partly behind the planet, one casting its shadow on
// the day side): what the moons add to preparation and to the rows at each
// quality, and whether a spinning animation of the scene finds every surface
// map in the process-wide cache after its first frame.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "render/Renderer.h"
#include "scene/Presets.h"

namespace {

using namespace bench;

// Option index of the "Cratered moon" preset.
constexpr int crateredMoon = 1;

// The default sun (phase 42, light angle 135) lights the scene. Each moon
// sits on an edge-on orbit whose angle and node put it where it is meant to
// be; all three are "Cratered rock" with their own seeds, so each builds a
// surface map of its own.
planets::Settings threeMoonScene(int quality) {
  planets::Settings s = planets::preset(crateredMoon);
  s.quality = quality;
  s.moonCount = 3;
  // In the planet's shadow, beside it on the image: lit by planetshine only.
  s.moon1Size = 0.2;
  s.moon1Distance = 2.2;
  s.moon1Orbit = -48;
  s.moon1Inclination = 90;
  s.moon1Node = -45;
  // Behind the planet, partly hidden by its limb.
  s.moon2Size = 0.2;
  s.moon2Distance = 2.499;
  s.moon2Orbit = -61.685;
  s.moon2Inclination = 90;
  s.moon2Node = -152.354;
  // In front, between the sun and the planet: its shadow falls on the day side.
  s.moon3Size = 0.12;
  s.moon3Distance = 2.5792;
  s.moon3Orbit = 53.599;
  s.moon3Inclination = 90;
  s.moon3Node = 133.676;
  return s;
}

// The surface maps a renderer uses: the planet's, then each moon's.
std::vector<std::shared_ptr<const planets::Renderer::SurfaceMap>> mapsOf(
    const planets::Renderer& renderer) {
  std::vector<std::shared_ptr<const planets::Renderer::SurfaceMap>> maps{renderer.surfaceMap};
  for (int k = 0; k < renderer.activeMoons; ++k) {
    maps.push_back(renderer.moons[k].renderer->surfaceMap);
  }
  return maps;
}

struct SceneTiming {
  double wall = 0;
  double prepWarm = 0;
  double prepCold = 0;
  double rows = 0;
};

SceneTiming timeScene(const planets::Settings& settings) {
  FrameImage image(fullHd());
  const Preparation prep = timePreparation(settings, image.frame());
  SceneTiming t;
  t.prepWarm = prep.warm;
  t.prepCold = prep.cold;
  t.wall = fastestSeconds([&] { image.render(settings); });
  t.rows = std::max(0.0, t.wall - t.prepWarm);
  return t;
}

// Counters, in seconds except the shares, each time the fastest of its runs:
//   wall             render() of the whole frame, caches warm
//   prep_warm        the Renderer constructor alone, caches warm
//   prep_cold        prep_warm plus fresh builds of every surface map
//   rows             wall - prep_warm
//   bare_prep_cold   prep_cold of the same scene without moons
//   bare_rows        rows of the same scene without moons
//   moon_prep_share  (prep_cold - bare_prep_cold) / prep_cold
//   moon_rows_share  (rows - bare_rows) / rows
void threeMoons(benchmark::State& state, int quality) {
  const planets::Settings settings = threeMoonScene(quality);
  planets::Settings bare = settings;
  bare.moonCount = 0;
  for (auto _ : state) {
    const SceneTiming with = timeScene(settings);
    const SceneTiming without = timeScene(bare);
    state.SetIterationTime(with.wall);
    state.counters["wall"] = with.wall;
    state.counters["prep_warm"] = with.prepWarm;
    state.counters["prep_cold"] = with.prepCold;
    state.counters["rows"] = with.rows;
    state.counters["bare_prep_cold"] = without.prepCold;
    state.counters["bare_rows"] = without.rows;
    state.counters["moon_prep_share"] = (with.prepCold - without.prepCold) / with.prepCold;
    state.counters["moon_rows_share"] = (with.rows - without.rows) / with.rows;
  }
}

// Eight frames at 24 frames per second of the scene with the planet and the
// moons spinning: the surface maps do not depend on the spin, so every frame
// after the first should find all four maps in the cache, which holds four.
// Counters:
//   first_frame   seconds of the first frame (cold caches for this scene)
//   later_frame   the slowest of the later frames, seconds
//   maps          surface maps per frame
//   later_hits    maps of the later frames that were the first frame's own
//   all_hit       1 when every later frame hit every map, else 0
void spinningAnimation(benchmark::State& state) {
  planets::Settings settings = threeMoonScene(fine);
  settings.spin = 10;
  settings.moon1Spin = 20;
  settings.moon2Spin = -15;
  settings.moon3Spin = 30;
  // Unique seeds keep this case's maps out of whatever ran before.
  settings.seed = 7001;
  settings.moon1Seed = 7002;
  settings.moon2Seed = 7003;
  settings.moon3Seed = 7004;
  constexpr int frames = 8;
  FrameImage image(fullHd());
  for (auto _ : state) {
    std::vector<std::shared_ptr<const planets::Renderer::SurfaceMap>> firstMaps;
    double first = 0, slowestLater = 0;
    int hits = 0;
    for (int n = 0; n < frames; ++n) {
      image.setSeconds(n / 24.0);
      const double seconds = secondsOf([&] { image.render(settings); });
      // A second construction finds what the render found: on a miss the
      // render inserted a new map, which this one then finds instead.
      const planets::Renderer check(settings, image.frame(), noProgress);
      const auto maps = mapsOf(check);
      if (n == 0) {
        first = seconds;
        firstMaps = maps;
        continue;
      }
      slowestLater = std::max(slowestLater, seconds);
      for (std::size_t m = 0; m < maps.size(); ++m) hits += maps[m] == firstMaps[m] ? 1 : 0;
    }
    state.SetIterationTime(first);
    state.counters["first_frame"] = first;
    state.counters["later_frame"] = slowestLater;
    state.counters["maps"] = static_cast<double>(firstMaps.size());
    state.counters["later_hits"] = hits;
    state.counters["all_hit"] =
        hits == static_cast<int>(firstMaps.size()) * (frames - 1) ? 1 : 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const int quality : {draft, fine, finalQuality}) {
    addCase(std::string("ThreeMoons/Cratered_moon/") + qualityLabel(quality),
            [quality](benchmark::State& state) { threeMoons(state, quality); });
  }
  addCase("SpinningAnimation/Cratered_moon/Fine", spinningAnimation);
  return runCases(argc, argv);
}
