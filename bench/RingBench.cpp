// Ringed presets at 1920 x 1080: the ring pass, the whole frame with and
// without its ring, and how many pixels the ring's borders send down the
// edge-aware integration.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "render/Renderer.h"

namespace {

using namespace bench;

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
void ringCase(benchmark::State& state, const planets::Settings& settings) {
  planets::Settings withoutRings = settings;
  withoutRings.rings = 0;
  FrameImage image(fullHd());

  for (auto _ : state) {
    planets::Renderer renderer(settings, image.frame(), noProgress);
    const double ringPass = fastestSeconds([&] {
      renderer.ringDepthLevels.clear();
      renderer.prepareRings();
      benchmark::DoNotOptimize(renderer.ringLight.data());
    });
    const double wall = fastestSeconds([&] { image.render(settings); });
    state.SetIterationTime(wall);
    const double wallNoRings = fastestSeconds([&] { image.render(withoutRings); });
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
  for (const std::string preset : {"Saturn", "Ringed giant"}) {
    for (const int quality : {draft, fine, finalQuality, balancedGas}) {
      addSceneCase(caseName("Rings/" + preset + "/" + qualityLabel(quality)), preset, quality,
                   ringCase);
    }
  }
  return runCases(argc, argv);
}
