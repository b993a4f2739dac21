// The surface and noise core: the cold surface map, whole frames of four
// presets at each sampling quality with the gain from the worker pool, the
// time of one shading sample, and of one noise octave. Air, clouds, rings and
// moons are switched off throughout, so these figures follow the core alone.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/BoundedParallel.h"
#include "render/Hash.h"
#include "render/Noise.h"
#include "render/Renderer.h"
#include "scene/Frame.h"
#include "scene/Presets.h"
#include "scene/Settings.h"

namespace {

constexpr int frameWidth = 1920;
constexpr int frameHeight = 1080;

const char* const presets[] = {"Cratered moon", "Mars", "Jupiter", "Earth"};
const char* const qualities[] = {"Draft", "Fine", "Final"};

planets::Settings coreScene(const std::string& name, int quality) {
  const std::vector<std::string>& names = planets::presetNames();
  const auto found = std::find(names.begin(), names.end(), name);
  planets::Settings s = planets::preset(static_cast<int>(found - names.begin()));
  s.atmosphere = 0;
  s.clouds = 0;
  s.rings = 0;
  s.moonCount = 0;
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

// The median of `runs` runs: on a shared machine other load only adds time,
// and the median shrugs off a run that met a burst of it.
double medianSeconds(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(secondsOf(work));
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

const std::function<void()> noProgress = [] {};

std::string benchName(const char* group, const std::string& preset, const char* tail = nullptr) {
  std::string name = std::string(group) + "/" + preset;
  std::replace(name.begin(), name.end(), ' ', '_');
  return tail ? name + "/" + tail : name;
}

// A fresh surface map of the scene, on the full pool and on a pool of 0, in
// seconds (map, map_serial) and their ratio.
void coldMap(benchmark::State& state, const std::string& preset) {
  const planets::Renderer renderer(coreScene(preset, 1), fullHd(), noProgress);
  for (auto _ : state) {
    const double parallel =
        medianSeconds(3, [&] { benchmark::DoNotOptimize(renderer.buildSurfaceMap()); });
    state.SetIterationTime(parallel);
    double serial = 0;
    {
      const auto held = foundation::holdWorkerSlots();
      serial = medianSeconds(1, [&] { benchmark::DoNotOptimize(renderer.buildSurfaceMap()); });
    }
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
  const planets::Frame f = fullHd();
  std::vector<planets::Pixel> image(static_cast<std::size_t>(frameWidth) * frameHeight);
  const auto renderRows = [&](int y0, int height) {
    planets::render(settings, f, 0, y0, frameWidth, height, image.data(), noProgress);
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  };
  { const planets::Renderer warmUp(settings, f, noProgress); }
  const int bandRows = 64;
  const int bandStart = std::clamp(static_cast<int>(settings.centerY * frameHeight) - bandRows / 2,
                                   0, frameHeight - bandRows);
  for (auto _ : state) {
    const double wall = medianSeconds(quality == 2 ? 1 : 3, [&] { renderRows(0, frameHeight); });
    state.SetIterationTime(wall);
    state.counters["wall"] = wall;
    if (quality == 1) {
      const double band = medianSeconds(3, [&] { renderRows(bandStart, bandRows); });
      double serial = 0;
      {
        const auto held = foundation::holdWorkerSlots();
        serial = medianSeconds(1, [&] { renderRows(bandStart, bandRows); });
      }
      state.counters["band"] = band;
      state.counters["band_serial"] = serial;
      state.counters["speedup"] = serial / band;
    }
  }
}

// One call of Renderer::sample at the centre of every 8th pixel of every 8th
// row of the disc, on this thread alone: ns_per_sample.
void sampleCost(benchmark::State& state, const std::string& preset) {
  const planets::Settings settings = coreScene(preset, 1);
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

template <class F>
void add(const std::string& name, F&& f) {
  benchmark::RegisterBenchmark(name.c_str(), std::forward<F>(f))
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  add("Noise/octave", noiseOctave);
  add("Noise/call", noiseCall);
  add(benchName("ColdMap", "Cratered moon"),
      [](benchmark::State& state) { coldMap(state, "Cratered moon"); });
  for (const char* p : presets) {
    const std::string preset = p;
    add(benchName("Sample", preset), [preset](benchmark::State& state) { sampleCost(state, preset); });
    for (int q = 0; q < 3; ++q) {
      add(benchName("Frame", preset, qualities[q]),
          [preset, q](benchmark::State& state) { frame(state, preset, q); });
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
