#include "render/volume/CloudDensity.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/Hash.h"
#include "render/Smoothstep.h"
#include "render/volume/CloudNoise.h"

namespace planets {
namespace {

using cloud_noise::noise;
using cloud_noise::rotate;
using cloud_noise::rotatedFbm;

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

}  // namespace

CloudDensityField::CloudDensityField(const Renderer& renderer)
    : settings_(renderer.settings),
      footprint_(renderer.footprint),
      seed_(truncatedSeed(renderer.settings.seed)),
      storms_(renderer.settings.cloudProfile == 1),
      overhead_(renderer),
      sheared_(renderer) {
  const Settings& s = settings_;
  // The weather fields' evolution phase: the noise drifts along the same loop.
  const double phase =
      2 * std::numbers::pi *
      std::remainder(s.cloudEvolutionSpeed * renderer.frame.seconds + s.cloudEvolution, 1);
  evolution_ = {0.7 * (std::cos(phase) - 1), 0.8 * std::sin(phase), 0.5 * std::sin(2 * phase)};
}

// The weather grid stood up into a shell: a thin cirrus deck from 1.1 to 1.5
// cloud heights, the storm towers and anvils of "Sunlit storm tops", and a low
// deck whose base and top follow convection and relief, its edges eroded by
// a warped noise. Altitudes a are in cloud heights above the ground.
double CloudDensityField::operator()(V p) {
  const Settings& s = settings_;
  const double r = length(p);
  const double a = (r - 1) / s.cloudHeight;
  if (a <= 0.16 || a >= 1.5) return 0;

  const V n = p / std::max(r, 1e-12);
  const Renderer::CloudCell high = overhead_(n);
  double u = 0.065 * high.cirrusAmount * smoothstep(1.1, 1.22, a) * (1 - smoothstep(1.32, 1.5, a));

  const double billowing = s.cloudBillowing;
  if (storms_) {
    const float tower = high.stormTop;
    const float anvil = high.stormTopSpread;
    const double towerTop = 0.67 + 0.77 * billowing * static_cast<double>(std::sqrt(tower));
    const double anvilTop = 1.14 + 0.29 * smoothstep(0.04, 0.74, anvil);
    u += 0.88 * billowing * tower * smoothstep(0.25, 0.57, a) *
             (1 - smoothstep(towerTop - 0.21, towerTop, a)) +
         0.43 * billowing * anvil * smoothstep(0.83, 1.1, a) *
             (1 - smoothstep(anvilTop - 0.12, anvilTop, a));
  }
  if (a >= 1) return clamp01(u);

  // The low deck leans with height.
  const double shear = 0.004 * s.cloudStructure * (a - 0.5);
  const double cs = std::cos(shear);
  const double ss = std::sin(shear);
  const V leaning{n.x * cs + n.z * ss, n.y, n.z * cs - n.x * ss};
  const Renderer::CloudCell low = sheared_(leaning);
  const double cover = low.coverage;
  if (cover <= 0) return clamp01(u);

  const double k = smoothstep(0.35, 0.8, low.convection);
  double top = 0.48 + billowing * (0.42 * k + 0.18 * (low.topRelief - 0.5));
  if (storms_) top -= 0.16 * billowing * (1 - k);
  const double base = 0.16 + 0.06 * (1 - k);
  // The erosion below can raise the top by at most its value at erosion 1,
  // and the cellular shaping only lowers it: at or below the base and at or
  // above that highest top the deck's fade is exactly 0, whatever the noise.
  const double highest = top + 0.22 * billowing * 0.5;
  if (a <= base || a >= highest) return clamp01(u);

  const std::uint32_t b = seed_;
  const V e = evolution_;
  const V q = (12 * s.cloudScale) * leaning + V{2.1 * a + e.x, 0.7 * a + e.y, 1.3 * a + e.z};
  const V wq = 0.29 * q;
  const V warp{noise(wq, b + 501), noise(wq, b + 503), noise(wq, b + 509)};
  const V warped = q + 1.7 * (warp - V{0.5, 0.5, 0.5});
  const double g4 = rotatedFbm(warped, b + 8621, 4, footprint_);
  const double g3 = rotatedFbm(1.9 * rotate(q) + V{3, 1, 7}, b + 8631, 3, footprint_);
  const double erosion = smoothstep(0.3, 0.7, (0.65 * g4 + 0.35 * g3 - 0.5) / 0.74 + 0.5);

  top += 0.22 * billowing * (erosion - 0.5);
  // Cellular shaping pulls tops that overshoot the deck's ceiling back down.
  if (s.cloudCells > 0) top -= s.cloudCells * std::max(top - 1, 0.0);
  // A top at or below the base leaves no deck: the fade's edges would swap
  // and fill the column from the base up.
  if (top <= base) return clamp01(u);

  u += std::exp(-1.8 * s.cloudErosion * (1 - cover) * (1 - erosion)) * (1 + 0.22 * k) *
       (0.42 + 1.3 * erosion) * smoothstep(base, base + 0.09, a) *
       (1 - smoothstep((0.72 - 0.16 * k) * top, top, a)) * cover;
  return clamp01(u);
}

double Renderer::cloudDensityRaw(V p) const { return CloudDensityField(*this)(p); }

}  // namespace planets
