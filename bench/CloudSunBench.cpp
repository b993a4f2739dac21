// Where a clouded frame spends its time: the cloud-sun and cloud-shadow
// passes against the pixel rows, the cached sun transmittance's exact marches
// against its grid reads, and the gain of the worker pool over one thread.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "foundation/BoundedParallel.h"
#include "render/Renderer.h"
#include "render/Smoothstep.h"
#include "scene/Frame.h"
#include "scene/Presets.h"
#include "scene/Settings.h"

namespace {

constexpr int frameWidth = 1920;
constexpr int frameHeight = 1080;
constexpr int fine = 1;
constexpr int finalQuality = 2;

const std::function<void()> noProgress = [] {};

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

int presetIndex(const std::string& name) {
  const std::vector<std::string>& names = planets::presetNames();
  return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
}

// The body-frame points at which the view-ray march asks for the cloud sun
// transmittance: the midpoints of its cloud segments (quality's count a
// segment) on a coarse grid of rays over the disc, where sunlight arrives.
std::vector<planets::V> marchPoints(const planets::Renderer& r, int raysAcross) {
  using planets::V;
  const planets::Settings& s = r.settings;
  const double H = s.cloudHeight;
  const int perSegment = s.quality == 0 ? 8 : (s.quality == 1 ? 24 : 40);
  const double base = 1 + 0.16 * H;
  const double top = 1 + 1.5 * H;
  std::vector<V> out;
  for (int i = 0; i < raysAcross; ++i) {
    for (int j = 0; j < raysAcross; ++j) {
      const double x = -top + 2 * top * (i + 0.5) / raysAcross;
      const double y = -top + 2 * top * (j + 0.5) / raysAcross;
      const double rho2 = x * x + y * y;
      if (rho2 >= top * top) continue;
      // The near half of the shell between base and top (and the far half
      // when the ray misses the planet), marched as one segment each.
      const double zTop = std::sqrt(top * top - rho2);
      const double zBase = rho2 < base * base ? std::sqrt(base * base - rho2) : 0;
      const double spans[2][2] = {{zTop, zBase}, {-zBase, -zTop}};
      for (int k = 0; k < (rho2 < 1 ? 1 : 2); ++k) {
        const double z0 = spans[k][0];
        const double dz = (z0 - spans[k][1]) / perSegment;
        for (int n = 0; n < perSegment; ++n) {
          const V p{x, y, z0 - (n + 0.5) * dz};
          const V t = r.sunTransmission(p);
          if (t.x * t.x + t.y * t.y + t.z * t.z > 0) out.push_back(r.toLocal(p));
        }
      }
    }
  }
  return out;
}

// Whether cachedCloudSun takes the exact march at p, by the same rules.
bool marchesExactly(const planets::Renderer& r, planets::V p) {
  const planets::Settings& s = r.settings;
  const double H = s.cloudHeight;
  const double radius = planets::length(p);
  const planets::V l = r.toLocal(r.sunDirection);
  const double pl = planets::dot(p, l);
  if (radius >= 1 + 1.5 * H && pl >= 0) return false;
  if (!r.cloudSun) return true;
  const double mu = pl / std::max(radius, 1e-12);
  const double w = 1 - planets::smoothstep(0.08, 0.14, s.cloudProfile == 1 ? mu : std::fabs(mu));
  if (w > 0) return true;
  const int W = r.volumeColumns, N = r.volumeRows, K = r.volumeLayers;
  const double u = ((radius - 1) / H - 0.16) / 1.34 * (K - 1);
  if (!(u >= 0 && u <= K - 1)) return true;
  const planets::V q = r.toWeather(p) / radius;
  const double cx = W * (std::atan2(q.x, q.z) / (2 * std::numbers::pi) + 0.5);
  const double cy = (N - 1) * (std::asin(std::clamp(q.y, -1.0, 1.0)) / std::numbers::pi + 0.5);
  const int c0 = (static_cast<int>(std::floor(cx)) % W + W) % W;
  const int y0 = std::min(static_cast<int>(std::floor(cy)), N - 2);
  const int z0 = std::min(static_cast<int>(std::floor(u)), K - 2);
  for (int k = z0; k <= z0 + 1; ++k) {
    for (int y = y0; y <= y0 + 1; ++y) {
      for (const int c : {c0, (c0 + 1) % W}) {
        if ((*r.cloudSunEdge)[(static_cast<std::size_t>(k) * N + y) * W + c] > 0) return true;
      }
    }
  }
  return false;
}

// Counters, in seconds unless noted (one run each: a clouded frame takes
// minutes of CPU; the one-thread figure covers the band only, as the
// cloud-sun pass alone is minutes on one thread):
//   prep          the Renderer constructor, caches warm
//   cloud_sun     prepareCloudSun again on that renderer, full pool
//   cloud_shadow  prepareCloudShadows again, full pool
//   rows          render() of the whole frame minus prep
//   band, band_1t a 32-row band through the planet's centre, full pool and
//                 one thread; band_speedup their ratio
//   sun_calls     cachedCloudSun calls at the march's cloud sample points of
//                 a 160 x 160 ray grid (count)
//   exact_share   the share of those calls that march exactly (ratio)
//   sun_cached    those calls' time, one thread
//   sun_exact     the time of the exact marches among them alone, one thread
void cloudCase(benchmark::State& state, const std::string& preset, int quality) {
  const int index = presetIndex(preset);
  if (index >= static_cast<int>(planets::presetNames().size())) {
    state.SkipWithError("No such preset");
    return;
  }
  planets::Settings settings = planets::preset(index);
  settings.quality = quality;
  const planets::Frame frame = fullHd();
  std::vector<planets::Pixel> image(static_cast<std::size_t>(frameWidth) * frameHeight);
  const auto renderRows = [&](int y0, int height) {
    planets::render(settings, frame, 0, y0, frameWidth, height, image.data(), noProgress);
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  };
  const int bandRows = 32;
  const int centreRow = static_cast<int>(settings.centerY * frameHeight);
  const int bandStart = std::clamp(centreRow - bandRows / 2, 0, frameHeight - bandRows);

  for (auto _ : state) {
    std::unique_ptr<planets::Renderer> renderer;
    { planets::Renderer warmUp(settings, frame, noProgress); }
    const double prep = secondsOf(
        [&] { renderer = std::make_unique<planets::Renderer>(settings, frame, noProgress); });
    planets::Renderer& r = *renderer;
    const double cloudSun = secondsOf([&] { r.prepareCloudSun(); });
    const double cloudShadow = secondsOf([&] { r.prepareCloudShadows(); });

    const double wall = secondsOf([&] { renderRows(0, frameHeight); });
    state.SetIterationTime(wall);
    const double band = secondsOf([&] { renderRows(bandStart, bandRows); });
    double bandSerial = 0;
    {
      const auto held = foundation::holdWorkerSlots();
      bandSerial = secondsOf([&] { renderRows(bandStart, bandRows); });
    }

    const std::vector<planets::V> points = marchPoints(r, 160);
    std::vector<planets::V> exact;
    for (const planets::V p : points) {
      if (marchesExactly(r, p)) exact.push_back(p);
    }
    const int steps = quality == finalQuality ? 16 : 12;
    double sink = 0;
    const double cached = secondsOf([&] {
      for (const planets::V p : points) sink += r.cachedCloudSun(p);
    });
    const double exactOnly = secondsOf([&] {
      for (const planets::V p : exact) sink += std::exp(-r.cloudSunDepth(r.toWorld(p), steps));
    });
    benchmark::DoNotOptimize(sink);

    state.counters["prep"] = prep;
    state.counters["cloud_sun"] = cloudSun;
    state.counters["cloud_shadow"] = cloudShadow;
    state.counters["rows"] = std::max(0.0, wall - prep);
    state.counters["band"] = band;
    state.counters["band_1t"] = bandSerial;
    state.counters["band_speedup"] = bandSerial / band;
    state.counters["sun_calls"] = static_cast<double>(points.size());
    state.counters["exact_share"] =
        points.empty() ? 0 : static_cast<double>(exact.size()) / points.size();
    state.counters["sun_cached"] = cached;
    state.counters["sun_exact"] = exactOnly;
  }
}

}  // namespace

int main(int argc, char** argv) {
  static const std::vector<std::string> presets{"Earth", "Cloud-covered Venus"};
  for (const std::string& preset : presets) {
    for (const int quality : {fine, finalQuality}) {
      std::string name = "Clouds/" + preset + (quality == fine ? "/Fine" : "/Final");
      std::replace(name.begin(), name.end(), ' ', '_');
      benchmark::RegisterBenchmark(name.c_str(), [&preset, quality](benchmark::State& state) {
        cloudCase(state, preset, quality);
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
