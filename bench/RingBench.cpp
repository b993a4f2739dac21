// Ringed presets at 1920 x 1080: the ring pass, the whole frame with and
// without its ring, and how many pixels the ring's borders send down the
// edge-aware integration.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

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
constexpr int balancedGas = 3;

const char* qualityLabel(int quality) {
  switch (quality) {
    case draft: return "Draft";
    case fine: return "Fine";
    case finalQuality: return "Final";
    default: return "Balanced";
  }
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

// The fastest of up to five runs that together take about a second: other
// load on the machine only ever adds time.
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

// Pixels whose square a ring border crosses within the ring's footprint, by
// the rule the pixel integration uses to record a ring edge (the frame's
// origin is 0, its scales and pixel aspect 1).
int ringEdgePixels(const planets::Renderer& r) {
  if (r.ringLight.empty() || std::fabs(r.ringNormal.z) <= 1e-10) return 0;
  const planets::Settings& s = r.settings;
  const planets::V n = r.ringNormal;
  std::vector<double> radii{s.ringInner, s.ringOuter};
  if (s.ringGapWidth > 0) {
    for (const double g : {s.ringGap - s.ringGapWidth / 2, s.ringGap + s.ringGapWidth / 2}) {
      if (0 < g && g < 1) radii.push_back(s.ringInner + g * (s.ringOuter - s.ringInner));
    }
  }
  const bool coarse = s.quality == draft || r.balancedGas;
  const double rp = r.radiusPixels;
  const double hx = 0.5 / rp, hy = 0.5 / rp;
  int count = 0;
  for (int y = 0; y < frameHeight; ++y) {
    for (int x = 0; x < frameWidth; ++x) {
      const double u = (x + 0.5 - s.centerX * frameWidth) / rp;
      const double v = (y + 0.5 - s.centerY * frameHeight) / rp;
      const double ex = std::max(std::fabs(u) - hx, 0.0);
      const double ey = std::max(std::fabs(v) - hy, 0.0);
      if (ex > s.ringOuter * r.ringSpanX || ey > s.ringOuter * r.ringSpanY) continue;
      const double zc = -(n.x * u + n.y * v) / n.z;
      const double cu = std::fabs(u) + hx, cv = std::fabs(v) + hy;
      if (coarse && cu * cu + cv * cv < 1 &&
          zc + (std::fabs(n.x) * hx + std::fabs(n.y) * hy) / std::fabs(n.z) <= 0) {
        continue;
      }
      const double rho = std::hypot(std::hypot(u, v), zc);
      const bool edge = std::any_of(radii.begin(), radii.end(), [&](double R) {
        return std::fabs(rho - R) <= r.ringFootprint && r.ringSpanX * R >= ex &&
               r.ringSpanY * R >= ey;
      });
      if (edge) ++count;
    }
  }
  return count;
}

// Counters, times in seconds, each the fastest of its runs:
//   ring_pass        prepareRings alone
//   wall             render() of the whole frame on the full pool, caches warm
//   wall_no_rings    the same with "rings" off
//   ring_cost        wall - wall_no_rings: the ring layer, edges and shadows
//   edge_pixels      pixels that a ring border sends to the edge-aware path
//   edge_share       edge_pixels over the frame's pixels
void ringCase(benchmark::State& state, const std::string& presetName, int quality) {
  const std::vector<std::string>& names = planets::presetNames();
  const auto found = std::find(names.begin(), names.end(), presetName);
  if (found == names.end()) {
    state.SkipWithError("No such preset");
    return;
  }
  planets::Settings settings = planets::preset(static_cast<int>(found - names.begin()));
  settings.quality = quality;
  planets::Settings withoutRings = settings;
  withoutRings.rings = 0;
  const planets::Frame frame = fullHd();
  std::vector<planets::Pixel> image(static_cast<std::size_t>(frameWidth) * frameHeight);
  const auto renderFrame = [&](const planets::Settings& scene) {
    planets::render(scene, frame, 0, 0, frameWidth, frameHeight, image.data(), noProgress);
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  };

  for (auto _ : state) {
    planets::Renderer renderer(settings, frame, noProgress);
    const double ringPass = fastestSeconds([&] {
      renderer.ringDepthLevels.clear();
      renderer.prepareRings();
      benchmark::DoNotOptimize(renderer.ringLight.data());
    });
    const double wall = fastestSeconds([&] { renderFrame(settings); });
    state.SetIterationTime(wall);
    const double wallNoRings = fastestSeconds([&] { renderFrame(withoutRings); });
    const int edges = ringEdgePixels(renderer);

    state.counters["ring_pass"] = ringPass;
    state.counters["wall"] = wall;
    state.counters["wall_no_rings"] = wallNoRings;
    state.counters["ring_cost"] = wall - wallNoRings;
    state.counters["edge_pixels"] = edges;
    state.counters["edge_share"] = static_cast<double>(edges) / (frameWidth * frameHeight);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* preset : {"Saturn", "Ringed giant"}) {
    for (const int quality : {draft, fine, finalQuality, balancedGas}) {
      std::string name = std::string("Rings/") + preset + "/" + qualityLabel(quality);
      std::replace(name.begin(), name.end(), ' ', '_');
      benchmark::RegisterBenchmark(name.c_str(), [preset = std::string(preset),
                                                  quality](benchmark::State& state) {
        ringCase(state, preset, quality);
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
