#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "foundation/BoundedParallel.h"
#include "render/Pyramid.h"
#include "render/QuickFloor.h"
#include "render/Renderer.h"
#include "render/Smoothstep.h"
#include "render/volume/CloudSunEdge.h"

namespace planets {
namespace {

constexpr double pi = std::numbers::pi;

// The 2-point Gauss-Legendre nodes sit 1/(2*sqrt(3)) of a step either side of
// its centre.
constexpr double gaussNodeOffset = 0.28867513459481287;
constexpr double twoRootThree = 3.4641016151377544;

bool stormTops(const Settings& s) { return s.cloudProfile == 1; }

// Steps of the march towards the sun's centre that the grid and its exact
// fallback take.
int sunSteps(const Settings& s) { return s.quality == 2 ? 16 : 12; }

}  // namespace

// The density is integrated through the low-cloud shell and the high shell
// above it; each is the part of its sphere outside the inner sphere, so a ray
// may cross it in two pieces. The intervals come from the world vectors (the
// rotation into the body frame keeps lengths and angles).
double Renderer::cloudSunDepth(V p, int steps, V d) const {
  const Settings& s = settings;
  if (s.clouds <= 0 || s.kind == 1) return 0;
  const V pl = toLocal(p);
  const V dl = toLocal(d);
  const double H = s.cloudHeight;
  const bool storm = stormTops(s);

  struct Shell {
    double outer;
    double inner;
    int steps;
  };
  // "Soft twilight" leaves the band between the low tops and the cirrus
  // unmarched; storm towers fill it.
  const Shell shells[] = {
      {1 + H, 1 + 0.16 * H, steps},
      {1 + 1.5 * H, storm ? 1 + H : 1 + 1.1 * H,
       storm ? (steps >= 10 ? steps / 2 : 4) : (steps >= 12 ? steps / 3 : 3)},
  };

  const double b = dot(p, d);
  const double P = dot(p, p);
  const double groundDisc = b * b + 1 - P;
  const double tGround = groundDisc > 0 ? -b - std::sqrt(groundDisc) : 0;
  // A ray that heads down into the ground ends there. A point on the ground
  // (or just inside it by rounding) whose ray points down meets the ground at
  // once, at tGround <= 0: it is cut at 0 rather than marched through the
  // planet to the clouds on its far side.
  const bool hitsGround = groundDisc > 0 && (tGround > 1e-8 || b < 0);

  // The nodes of every stretch are read in batches, then summed in order.
  double sum = 0;
  constexpr int batchSteps = 16;
  std::array<double, 2 * batchSteps> nodeX;
  std::array<double, 2 * batchSteps> nodeY;
  std::array<double, 2 * batchSteps> nodeZ;
  std::array<double, batchSteps> halfStep;
  std::array<double, 2 * batchSteps> density;
  int batched = 0;
  const auto flush = [&] {
    cloudVolumeDensities(nodeX.data(), nodeY.data(), nodeZ.data(), 2 * batched, density.data());
    for (int i = 0; i < batched; ++i) sum += halfStep[i] * (density[2 * i] + density[2 * i + 1]);
    batched = 0;
  };
  const auto integrate = [&](double t0, double t1, int count) {
    const double dt = (t1 - t0) / count;
    const double offset = dt * gaussNodeOffset;
    for (int i = 0; i < count; ++i) {
      const double tc = t0 + (i + 0.5) * dt;
      for (const int node : {0, 1}) {
        const V at = pl + (node == 0 ? tc - offset : tc + offset) * dl;
        nodeX[2 * batched + node] = at.x;
        nodeY[2 * batched + node] = at.y;
        nodeZ[2 * batched + node] = at.z;
      }
      halfStep[batched] = dt / 2;
      if (++batched == batchSteps) flush();
    }
  };

  for (const Shell& shell : shells) {
    if (shell.steps <= 0) continue;
    // Negated tests, so that a NaN from an overflowing point skips the shell.
    const double outerDisc = b * b + shell.outer * shell.outer - P;
    if (!(outerDisc > 0)) continue;
    const double rootOuter = std::sqrt(outerDisc);
    const double tIn = std::max(-b - rootOuter, 0.0);
    double tOut = rootOuter - b;
    if (hitsGround) tOut = std::min(tOut, std::max(tGround, 0.0));
    if (!(tIn < tOut)) continue;

    const double innerDisc = b * b + shell.inner * shell.inner - P;
    if (!(innerDisc > 0)) {
      integrate(tIn, tOut, shell.steps);
      continue;
    }
    const double rootInner = std::sqrt(innerDisc);
    const double ta = -b - rootInner;
    const double tb = rootInner - b;
    if (ta > tIn) integrate(tIn, std::min(tOut, ta), shell.steps);
    if (tOut > tb) integrate(std::max(tIn, tb), tOut, shell.steps);
  }
  if (batched > 0) flush();
  return sum * (8 * s.cloudDepth / (1.34 * H));
}

double Renderer::cloudSunDepth(V p, int steps) const { return cloudSunDepth(p, steps, sunDirection); }

// The sun's disc is sampled in rings at the Gauss-Legendre nodes of its area
// coordinate, six directions a ring; Fine adds the centre.
double Renderer::cloudShadow(V p) const {
  const Settings& s = settings;
  if (s.clouds <= 0 || s.kind == 1) return 1;
  const V L = sunDirection;
  if (s.quality == 0) return std::exp(-cloudSunDepth(p, 8, L));

  const double c0 = std::cos(s.sunDiameter * pi / 360);
  const V U = -sunFrameZ;
  const V W = -sunFrameX;
  double result = 0;
  const auto ring = [&](double F, double offset, int steps, double weight) {
    const double G = std::sqrt(std::max(1 - F * F, 0.0));
    for (int k = 0; k < 6; ++k) {
      const double theta = (k + offset) * pi / 3;
      const V d = F * L + G * (std::cos(theta) * U + std::sin(theta) * W);
      result += weight * std::exp(-cloudSunDepth(p, steps, d));
    }
  };
  if (s.quality == 1) {
    result = 0.25 * std::exp(-cloudSunDepth(p, 12, L));
    ring(1 - (2.0 / 3.0) * (1 - c0), 0, 12, 0.125);
  } else {
    ring(1 - (0.5 - 1 / twoRootThree) * (1 - c0), 0, 24, 1.0 / 12);
    ring(1 - (0.5 + 1 / twoRootThree) * (1 - c0), 0.5, 24, 1.0 / 12);
  }
  return result;
}

// One march towards the sun from every voxel centre of the density volume, in
// its layout, and a mask of where that transmittance changes fast between
// neighbours, so that look-ups know where a blend of voxels would be wrong.
void Renderer::prepareCloudSun() {
  const Settings& s = settings;
  if (!densityVolume || !(s.intensity > 0) || s.quality == 0) return;
  const int W = volumeColumns;
  const int N = volumeRows;
  const int K = volumeLayers;
  const std::size_t size = static_cast<std::size_t>(W) * N * K;
  const int steps = sunSteps(s);
  const double H = s.cloudHeight;

  std::vector<double> sinLongitude(W);
  std::vector<double> cosLongitude(W);
  for (int i = 0; i < W; ++i) {
    const double longitude = (static_cast<double>(i) / W - 0.5) * 2 * pi;
    sinLongitude[i] = std::sin(longitude);
    cosLongitude[i] = std::cos(longitude);
  }
  std::vector<double> radius(K);
  for (int j = 0; j < K; ++j) radius[j] = 1 + H * (0.16 + 1.34 * j / (K - 1));

  auto sun = std::make_shared<std::vector<float>>(size);
  float* out = sun->data();
  foundation::boundedParallel(
      static_cast<std::uint64_t>(N), 2, progress,
      [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& stop) {
        for (std::uint64_t row = begin; row < end; ++row) {
          if (stop) return;
          const int a = static_cast<int>(row);
          const double latitude = (static_cast<double>(a) / (N - 1) - 0.5) * pi;
          const double sinLatitude = std::sin(latitude);
          const double cosLatitude = std::cos(latitude);
          for (int i = 0; i < W; ++i) {
            V d{sinLongitude[i] * cosLatitude, sinLatitude, cosLongitude[i] * cosLatitude};
            if (a == 0) d = {0, -1, 0};
            if (a == N - 1) d = {0, 1, 0};
            for (int j = 0; j < K; ++j) {
              const V world = toWorld(fromWeather(d * radius[j]));
              out[(static_cast<std::size_t>(j) * N + a) * W + i] =
                  static_cast<float>(std::exp(-cloudSunDepth(world, steps)));
            }
          }
        }
      });
  cloudSun = std::move(sun);

  // The 3 x 3 x 3 range of a voxel is the range over its three columns of
  // each column's range over the nine layer-rows, which is gathered once.
  const std::vector<float>& grid = *cloudSun;
  cloudSunEdge = std::make_shared<const CloudSunEdge>(CloudSunEdge::build(
      static_cast<std::size_t>(K) * N, W, progress, [&](std::size_t line, float* target) {
        // Each line has its own range buffers.
        std::vector<float> lowest(static_cast<std::size_t>(W),
                                  std::numeric_limits<float>::infinity());
        std::vector<float> highest(static_cast<std::size_t>(W),
                                   -std::numeric_limits<float>::infinity());
        const int j = static_cast<int>(line / N);
        const int a = static_cast<int>(line % N);
        for (int jj = std::max(j - 1, 0); jj <= std::min(j + 1, K - 1); ++jj) {
          for (int aa = std::max(a - 1, 0); aa <= std::min(a + 1, N - 1); ++aa) {
            const float* row = grid.data() + (static_cast<std::size_t>(jj) * N + aa) * W;
            for (int i = 0; i < W; ++i) {
              lowest[i] = std::min(lowest[i], row[i]);
              highest[i] = std::max(highest[i], row[i]);
            }
          }
        }
        for (int i = 0; i < W; ++i) {
          const int west = (i - 1) & (W - 1);
          const int east = (i + 1) & (W - 1);
          const double largest = std::max({highest[west], highest[i], highest[east]});
          const double smallest = std::min({lowest[west], lowest[i], lowest[east]});
          target[i] = static_cast<float>(smoothstep(0.08, 0.12, largest - smallest));
        }
      }));
}

// The grid is trusted where it changes slowly and the sun stands well above
// the horizon; elsewhere the exact march takes over, blended in by the edge
// mask and the terminator weight.
double Renderer::cachedCloudSun(V p) const {
  const Settings& s = settings;
  const double H = s.cloudHeight;
  const double r = length(p);
  const V l = toLocal(sunDirection);
  const double pl = dot(p, l);
  if (r >= 1 + 1.5 * H && pl >= 0) return 1;
  const int steps = sunSteps(s);
  const auto exact = [&] { return std::exp(-cloudSunDepth(toWorld(p), steps)); };
  if (!cloudSun) return exact();

  // With storm tops the whole low-sun side leans on the march, where tall
  // clouds still catch the light; with soft twilight only the terminator band.
  const double mu = pl / std::max(r, 1e-12);
  const double w = 1 - smoothstep(0.08, 0.14, stormTops(s) ? mu : std::fabs(mu));
  if (w == 1) return exact();

  const int W = volumeColumns;
  const int N = volumeRows;
  const int K = volumeLayers;
  const double u = ((r - 1) / H - 0.16) / 1.34 * (K - 1);
  if (!(u >= 0 && u <= K - 1)) return exact();

  const V q = toWeather(p) / r;
  const double cx = W * (std::atan2(q.x, q.z) / (2 * pi) + 0.5);
  const double cy = (N - 1) * (std::asin(std::clamp(q.y, -1.0, 1.0)) / pi + 0.5);
  const double floorX = quickFloor(cx);
  // The grid's width is a power of two: wrapping a column is a mask.
  const int c0 = static_cast<int>(floorX) & (W - 1);
  const int c1 = (c0 + 1) & (W - 1);
  const int y0 = std::min(static_cast<int>(quickFloor(cy)), N - 2);
  const int z0 = std::min(static_cast<int>(quickFloor(u)), K - 2);
  const double fx = cx - floorX;
  const double fy = cy - y0;
  const double fz = u - z0;
  const auto blend = [&](const auto& grid) {
    const auto at = [&](int k, int row, int column) {
      return static_cast<double>(grid[(static_cast<std::size_t>(k) * N + row) * W + column]);
    };
    const auto plane = [&](int k) {
      return (1 - fx) * (1 - fy) * at(k, y0, c0) + fx * (1 - fy) * at(k, y0, c1) +
             (1 - fx) * fy * at(k, y0 + 1, c0) + fx * fy * at(k, y0 + 1, c1);
    };
    return (1 - fz) * plane(z0) + fz * plane(z0 + 1);
  };
  const double g = blend(cloudSun->data());
  const double e = blend(*cloudSunEdge);

  const double mix = std::max(e, w);
  const double result = mix > 0 ? g * (1 - mix) + exact() * mix : g;
  return std::clamp(result, 0.0, 1.0);
}

}  // namespace planets
