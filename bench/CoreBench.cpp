// The surface and noise core: the cold surface map, whole frames of four
// presets at each sampling quality with the gain from the worker pool, the
// time of one shading sample, and of one noise octave. Air, clouds, rings and
// moons are switched off throughout, so these figures follow the core alone.

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "render/Hash.h"
#include "render/Noise.h"
#include "render/Renderer.h"

namespace {

using namespace bench;

const char* const presets[] = {"Cratered moon", "Mars", "Jupiter", "Earth"};

planets::Settings coreScene(const std::string& name, int quality) {
  planets::Settings s = findScene(name).value();
  s.atmosphere = 0;
  s.clouds = 0;
  s.rings = 0;
  s.moonCount = 0;
  s.quality = quality;
  return s;
}

// A fresh surface map of the scene, on the full pool and on a pool of 0, in
// seconds (map, map_serial) and their ratio.
void coldMap(benchmark::State& state, const std::string& preset) {
  const planets::Renderer renderer(coreScene(preset, fine), fullHd(), noProgress);
  const auto freshMap = [&](int runs) {
    return medianSeconds(runs, [&] { benchmark::DoNotOptimize(renderer.buildSurfaceMap()); });
  };
  for (auto _ : state) {
    const double parallel = freshMap(3);
    state.SetIterationTime(parallel);
    const double serial = onOneThread([&] { return freshMap(1); });
    state.counters["map"] = parallel;
    state.counters["map_serial"] = serial;
    state.counters["speedup"] = serial / parallel;
  }
}

// render() of the whole frame on the full pool with warm caches (wall, in
// seconds); at Fine also a band of 64 rows through the planet's centre on the
// full pool and on a pool of 0, and their ratio (speedup).
void frame(benchmark::State& state, const std::string& preset, int quality) {
  const planets::Settings settings = coreScene(preset, quality);
  FrameImage image(fullHd());
  { const planets::Renderer warmUp(settings, image.frame(), noProgress); }
  const int bandRows = 64;
  const int bandStart = image.bandStart(settings, bandRows);
  const auto band = [&](int runs) {
    return medianSeconds(runs, [&] { image.render(settings, bandStart, bandRows); });
  };
  for (auto _ : state) {
    const double wall =
        medianSeconds(quality == finalQuality ? 1 : 3, [&] { image.render(settings); });
    state.SetIterationTime(wall);
    state.counters["wall"] = wall;
    if (quality == fine) {
      const double parallel = band(3);
      const double serial = onOneThread([&] { return band(1); });
      state.counters["band"] = parallel;
      state.counters["band_serial"] = serial;
      state.counters["speedup"] = serial / parallel;
    }
  }
}

// One call of Renderer::sample at the centre of every 8th pixel of every 8th
// row of the disc, on this thread alone: ns_per_sample.
void sampleCost(benchmark::State& state, const std::string& preset) {
  const planets::Settings settings = coreScene(preset, fine);
  const planets::Renderer renderer(settings, fullHd(), noProgress);
  const double cx = settings.centerX * frameWidth;
  const double cy = settings.centerY * frameHeight;
  const double r = settings.radius * frameHeight;
  std::vector<std::pair<double, double>> points;
  for (int y = 0; y < frameHeight; y += 8) {
    for (int x = 0; x < frameWidth; x += 8) {
      const double dx = x + 0.5 - cx;
      const double dy = y + 0.5 - cy;
      if (dx * dx + dy * dy < r * r) points.emplace_back(x + 0.5, y + 0.5);
    }
  }
  for (auto _ : state) {
    const double seconds = medianSeconds(5, [&] {
      for (const auto& [x, y] : points) benchmark::DoNotOptimize(renderer.sample(x, y, 1, 1));
    });
    state.SetIterationTime(seconds);
    state.counters["ns_per_sample"] = seconds * 1e9 / static_cast<double>(points.size());
  }
}

// Points spread over a sphere of radius 3.2 with an offset, as the terrain
// sums see them.
std::vector<planets::V> noisePoints() {
  std::vector<planets::V> points;
  for (std::uint32_t i = 0; i < 4096; ++i) {
    const double z = 2 * planets::unitHash(3 * i) - 1;
    const double phi = 6.283185307179586 * planets::unitHash(3 * i + 1);
    const double s = std::sqrt(1 - z * z);
    points.push_back({3.2 * s * std::cos(phi) + 3, 3.2 * z + 1, 3.2 * s * std::sin(phi) + 4});
  }
  return points;
}

// An 8-octave fractal sum with no octave faded: ns_per_octave.
void noiseOctave(benchmark::State& state) {
  const std::vector<planets::V> points = noisePoints();
  for (auto _ : state) {
    const double seconds = medianSeconds(9, [&] {
      for (const planets::V p : points) {
        benchmark::DoNotOptimize(planets::fractalNoise(p, 8, 1e-9, 27));
      }
    });
    state.SetIterationTime(seconds);
    state.counters["ns_per_octave"] = seconds * 1e9 / (8.0 * static_cast<double>(points.size()));
  }
}

// A single lattice noise: ns_per_call.
void noiseCall(benchmark::State& state) {
  const std::vector<planets::V> points = noisePoints();
  for (auto _ : state) {
    const double seconds = medianSeconds(9, [&] {
      for (const planets::V p : points) benchmark::DoNotOptimize(planets::noise(p, 27));
    });
    state.SetIterationTime(seconds);
    state.counters["ns_per_call"] = seconds * 1e9 / static_cast<double>(points.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  addCase("Noise/octave", noiseOctave);
  addCase("Noise/call", noiseCall);
  addCase(caseName("ColdMap/Cratered moon"),
          [](benchmark::State& state) { coldMap(state, "Cratered moon"); });
  for (const char* p : presets) {
    const std::string preset = p;
    addCase(caseName("Sample/" + preset),
            [preset](benchmark::State& state) { sampleCost(state, preset); });
    for (const int quality : {draft, fine, finalQuality}) {
      addCase(caseName("Frame/" + preset + "/" + qualityLabel(quality)),
              [preset, quality](benchmark::State& state) { frame(state, preset, quality); });
    }
  }
  return runCases(argc, argv);
}
