#include "render/volume/CloudLight.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numbers>
#include <utility>

#include "foundation/BoundedParallel.h"
#include "render/Pyramid.h"
#include "render/Renderer.h"
#include "render/Smoothstep.h"
#include "render/surface/SolarGrid.h"

namespace planets {
namespace {

constexpr double pi = std::numbers::pi;

// The golden angle, which spreads the gathering directions over the sphere.
constexpr double goldenAngle = 2.399963229728653;

// A trilinear read position in the light grid: the index of the lower
// layer's lower row (column 0), the two columns and the blend weights. The
// upper row lies one row further, the upper layer one layer further.
struct LightTap {
  std::uint32_t corner = 0;
  std::uint16_t column0 = 0;
  std::uint16_t column1 = 0;
  double fx = 0;
  double fy = 0;
  double fz = 0;
};

V fetch(const std::vector<V>& table, const LightTap& tap, std::size_t rowStride,
        std::size_t layerStride) {
  const auto plane = [&](std::size_t corner) {
    const V* low = &table[corner];
    const V* high = &table[corner + rowStride];
    const V south = (1 - tap.fx) * low[tap.column0] + tap.fx * low[tap.column1];
    const V north = (1 - tap.fx) * high[tap.column0] + tap.fx * high[tap.column1];
    return (1 - tap.fy) * south + tap.fy * north;
  };
  return (1 - tap.fz) * plane(tap.corner) + tap.fz * plane(tap.corner + layerStride);
}

// One step of a gathering ray that crosses cloud: its weight T (1 - e^-tau)
// and where it reads the grid.
struct CloudStep {
  double weight = 0;
  LightTap tap;
};

// The layer coordinate of radius r in the light grid, held inside the shell.
double layerCoordinate(double r, double cloudHeight, int layers) {
  return (layers - 1) * std::clamp(((r - 1) / cloudHeight - 0.16) / 1.34, 0.0, 1.0);
}

// The memory the light pass may spend on recorded ray steps (40 bytes each).
constexpr std::size_t recordedStepBudget = std::size_t{256} << 20;

// A ray piece [t0, t1] of the gathering march, outside the inner sphere.
struct Piece {
  double t0 = 0;
  double t1 = 0;
};

// The grid position of the sun-frame point x in a light grid of W columns,
// R rows and K layers.
LightTap lightTap(V x, int W, int R, int K, double cloudHeight) {
  const double r = length(x);
  const solar_grid::Coordinates at = solar_grid::coordinates(x / r, W, R);
  const double fx = std::floor(at.column);
  const int a0 = std::min(static_cast<int>(std::floor(at.row)), R - 2);
  const double z = layerCoordinate(r, cloudHeight, K);
  const int j0 = std::min(static_cast<int>(std::floor(z)), K - 2);
  const int c0 = wrapColumn(static_cast<int>(fx), W);
  LightTap tap;
  tap.corner = static_cast<std::uint32_t>((j0 * R + a0) * W);
  tap.column0 = static_cast<std::uint16_t>(c0);
  tap.column1 = static_cast<std::uint16_t>((c0 + 1) % W);
  tap.fx = at.column - fx;
  tap.fy = at.row - a0;
  tap.fz = z - j0;
  return tap;
}

}  // namespace

std::vector<double> normalizedCloudPhase(const std::vector<V>& directions, V axis) {
  std::vector<double> weights;
  weights.reserve(directions.size());
  double sum = 0;
  for (const V d : directions) {
    const double p = cloudPhase(std::clamp(dot(d, axis), -1.0, 1.0));
    weights.push_back(p);
    sum += p;
  }
  if (sum > 0) {
    const double count = static_cast<double>(directions.size());
    for (double& w : weights) w = w * count / (4 * pi * sum);
  }
  return weights;
}

V Renderer::lookupLight(const std::vector<V>& table, V x) const {
  if (table.empty()) return {};
  return fetch(table, lightTap(x, lightColumns, lightRows, lightLayers, settings.cloudHeight),
               static_cast<std::size_t>(lightColumns),
               static_cast<std::size_t>(lightRows) * lightColumns);
}

V Renderer::cloudIndirect(V p) const {
  if (cloudLight.empty()) return {};
  const double r = length(p);
  const V w = toWorld(p);
  const V v = solar_grid::toSunFrame(w, sunFrameX, sunDirection, sunFrameZ) / r;
  const solar_grid::Coordinates at = solar_grid::coordinates(v, lightColumns, lightRows);
  const double z = layerCoordinate(r, settings.cloudHeight, lightLayers);
  const int j0 = std::min(static_cast<int>(std::floor(z)), lightLayers - 2);
  const double f = z - j0;
  return (1 - f) * solar_grid::reconstruct(cloudLight, lightColumns, lightRows, at, j0) +
         f * solar_grid::reconstruct(cloudLight, lightColumns, lightRows, at, j0 + 1);
}

// The light leaving the ground: the sunlit part of a Lambertian surface
// (water reflecting less of it diffusely) and the lava's glow.
V Renderer::groundRadiance(V p) const {
  const Settings& s = settings;
  const double f = pi / lightColumns;
  const V q = toLocal(p);
  const V L = sunDirection;
  V radiance;
  // The night side sends no sunlight up, whatever the ground is made of.
  const double sun = s.intensity * std::max(dot(p, L), 0.0);
  if (sun > 0) {
    double elevationHere = 0;
    double water = 0;
    const V albedo = materialAt(q, elevationHere, water, f);
    radiance = fromRgb(s.lightColor) * albedo * sunTransmission(p) *
               (sun * (1 - 0.78 * water) * filteredCloudShadow(p, f) * ringShadow(p) *
                moonVisibility(p, L, -1));
  }
  if (s.kind == 3 && s.emission > 0) {
    const double regions = fbm(4 * q, 4);
    const double fissures = fbm(9 * q, 6);
    const double m = smoothstep(0.4, 0.6, regions) *
                     (1 - smoothstep(0.008, 0.035, std::fabs(fissures - 0.5)));
    radiance += s.emission * m * fromRgb(s.emissionColor);
  }
  return radiance;
}

// Light scattered inside the clouds, order by order, on a layered solar grid
// over the cloud shell. Each order gathers, at every cell and along a fixed
// set of directions, what the previous order left in the clouds those rays
// cross; the first gathers the direct sunlight with the phase function and
// the ground's light. Every order holds the mean radiance over all
// directions, and the grid their sum.
void Renderer::prepareCloudLighting() {
  const Settings& s = settings;
  if (s.cloudLighting == 0 || !(maxCloudDensity > 0) || !(s.cloudBounces >= 1.5) ||
      !(s.intensity > 0 || s.emission > 0)) {
    return;
  }
  const int quality = static_cast<int>(s.quality);
  const bool draft = quality == 0;
  const int W = solar_grid::columnsFor(radiusPixels * (draft ? 0.3 : 0.5), 20, 192);
  const int R = solar_grid::rowsFor(W);
  const int K = draft ? 4 : (quality == 1 ? 12 : 16);
  lightColumns = W;
  lightRows = R;
  lightLayers = K;
  const std::size_t cells = static_cast<std::size_t>(W) * R * K;
  cloudLight.assign(cells, V{});

  const double H = s.cloudHeight;
  const double rIn = 1 + 0.16 * H;
  const double rOut = 1 + 1.5 * H;
  const double f = pi / W;
  const double k = 8 * s.cloudDepth / (1.34 * H);
  const int steps = draft ? 6 : 12;
  constexpr std::array<int, 4> directionsByQuality{8, 16, 32, 64};
  const int N = draft ? 8 : directionsByQuality[static_cast<std::size_t>(s.cloudPathQuality)];
  const int orders = static_cast<int>(std::max(1L, std::min(std::lround(s.cloudBounces), 32L)));
  const bool groundBounce = s.cloudGroundBounce != 0;
  const V L = sunDirection;
  const V light = fromRgb(s.lightColor);
  // Without sunlight, and without lava light bounced up, no order gathers
  // anything: the grid stays black.
  const bool sunlit = s.intensity > 0;
  if (!sunlit && !(groundBounce && s.kind == 3 && s.emission > 0)) return;

  std::vector<V> positions(cells);
  std::vector<V> albedos(cells);
  std::vector<V> direct(cells);
  std::vector<V> previous(cells);
  std::vector<V> current(cells);
  std::shared_ptr<const Pyramid> sunPyramid;
  if (cloudSun) sunPyramid = makePyramid(cloudSun, volumeColumns, volumeLayers);

  std::vector<V> directions(static_cast<std::size_t>(N));
  for (int m = 0; m < N; ++m) {
    const double z = 1 - (2.0 * m + 1) / N;
    const double sm = std::sqrt(1 - z * z);
    directions[static_cast<std::size_t>(m)] = {std::cos(m * goldenAngle) * sm,
                                               std::sin(m * goldenAngle) * sm, z};
  }
  const std::vector<double> weights = normalizedCloudPhase(directions, {0, 1, 0});

  const auto radiusOf = [&](int j) { return rIn + (rOut - rIn) * j / (K - 1); };
  const auto cellIndex = [&](int i, int a, int j) {
    return (static_cast<std::size_t>(j) * R + a) * W + i;
  };
  const auto forRows = [&](auto&& row) {
    foundation::boundedParallel(
        static_cast<std::uint64_t>(R), 1, progress,
        [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& stop) {
          for (std::uint64_t a = begin; a < end; ++a) {
            if (stop.load()) return;
            row(static_cast<int>(a));
          }
        });
  };

  // The direct source: the cloud albedo times the sun's irradiance after
  // air, clouds, ring and moons, averaged over the cell's four Gauss points.
  const double sqrt3 = std::sqrt(3.0);
  forRows([&](int a) {
    const bool pole = a == 0 || a == R - 1;
    const double tau = 2.0 * a / (R - 1) - 1;
    const double halfLatitude = (0.28 + 1.44 * std::fabs(tau)) * pi / (2 * (R - 1));
    for (int j = 0; j < K; ++j) {
      const double rj = radiusOf(j);
      const double sunLayer = static_cast<double>(volumeLayers - 1) * j / (K - 1);
      for (int i = 0; i < W; ++i) {
        const V u = solar_grid::cellDirection(i, a, W, R);
        const V cell = rj * u;
        const V world = solar_grid::fromSunFrame(cell, sunFrameX, L, sunFrameZ);
        const std::size_t index = cellIndex(i, a, j);
        positions[index] = cell;
        const V albedo = cloudAlbedo(toLocal(world));
        albedos[index] = albedo;

        if (!sunlit) continue;
        const V n = world / length(world);
        const double lon = pole ? 0 : solar_grid::columnLongitude(i, W);
        const V e = std::cos(lon) * sunFrameX - std::sin(lon) * sunFrameZ;
        const V t = cross(n, e);
        const double halfLongitude = std::hypot(u.x, u.z) * pi / W;
        V sum;
        for (const double sp : {-1.0, 1.0}) {
          for (const double sl : {-1.0, 1.0}) {
            const V m = n + sp * halfLatitude / sqrt3 * t + sl * halfLongitude / sqrt3 * e;
            const V q = rj * m / std::max(length(m), 1e-12);
            const V T = sunTransmission(q);
            if (!(dot(T, T) > 0)) continue;
            const double c =
                sunPyramid ? samplePyramid(*sunPyramid, toWeather(toLocal(q)), sunLayer, f)
                           : std::exp(-cloudSunDepth(q, 16, L));
            sum += c * ringShadow(q) * moonVisibility(q, L, -1) * T;
          }
        }
        direct[index] = pi * s.intensity / 4 * sum * albedo * light;
      }
    }
  });

  const std::size_t rowStride = static_cast<std::size_t>(W);
  const std::size_t layerStride = static_cast<std::size_t>(R) * W;

  // The light gathered at a cell from direction m in one order. The march
  // along the ray is the same in every order; the first order can record its
  // steps through cloud, which the later orders then replay. Steps without
  // cloud add exactly nothing and are neither read nor recorded.
  const auto gather = [&](V cell, double Q, int m, int order, std::vector<CloudStep>* record) {
    const V d = directions[static_cast<std::size_t>(m)];
    const double b = dot(cell, d);
    const double outer = b * b + rOut * rOut - Q;
    if (outer <= 0) return V{};
    const double tIn = std::max(-b - std::sqrt(outer), 0.0);
    double tOut = std::sqrt(outer) - b;
    if (tIn >= tOut) return V{};
    const double ground = b * b + 1 - Q;
    double tg = 0;
    bool hitsGround = false;
    if (ground > 0) {
      tg = -b - std::sqrt(ground);
      if (tg > 1e-8) {
        hitsGround = true;
        tOut = std::min(tOut, tg);
      }
    }
    std::array<Piece, 2> pieces;
    int pieceCount = 0;
    const double inner = b * b + rIn * rIn - Q;
    if (inner <= 0) {
      pieces[pieceCount++] = {tIn, tOut};
    } else {
      const double ta = -b - std::sqrt(inner);
      const double tb = std::sqrt(inner) - b;
      if (ta > tIn) pieces[pieceCount++] = {tIn, std::min(tOut, ta)};
      if (tOut > tb) pieces[pieceCount++] = {std::max(tIn, tb), tOut};
    }

    double T = 1;
    V G;
    for (int piece = 0; piece < pieceCount; ++piece) {
      const double t0 = pieces[static_cast<std::size_t>(piece)].t0;
      const double dt = (pieces[static_cast<std::size_t>(piece)].t1 - t0) / steps;
      for (int h = 0; h < steps; ++h) {
        const V x = cell + (t0 + (h + 0.5) * dt) * d;
        const V xl = toLocal(solar_grid::fromSunFrame(x, sunFrameX, L, sunFrameZ));
        const double opticalDepth = filteredCloudDensity(xl, f) * k * dt;
        if (opticalDepth == 0) continue;
        const CloudStep step{T * -std::expm1(-opticalDepth), lightTap(x, W, R, K, H)};
        const V source =
            order == 1 ? fetch(direct, step.tap, rowStride, layerStride) *
                             weights[static_cast<std::size_t>(m)]
                       : fetch(albedos, step.tap, rowStride, layerStride) *
                             fetch(previous, step.tap, rowStride, layerStride);
        G += step.weight * source;
        if (record) record->push_back(step);
        T *= std::exp(-opticalDepth);
      }
    }
    if (order == 1 && hitsGround && groundBounce) {
      const V g = cell + tg * d;
      const V onGround = g / std::max(length(g), 1e-12);
      G += T * groundRadiance(solar_grid::fromSunFrame(onGround, sunFrameX, L, sunFrameZ));
    }
    return G;
  };

  // The recorded steps of a row's rays, with where each ray's steps end, kept
  // for as many rows as the memory budget allows; the other rows march again
  // in every order, to the same result.
  struct RowSteps {
    std::vector<CloudStep> steps;
    std::vector<std::uint32_t> ends;
  };
  std::vector<RowSteps> recorded(static_cast<std::size_t>(R));
  std::vector<char> replay(static_cast<std::size_t>(R), 0);
  std::atomic<std::size_t> recordedBytes{0};
  const bool worthRecording = orders > 2;

  for (int order = 1; order < orders; ++order) {
    forRows([&](int a) {
      RowSteps* rowSteps = nullptr;
      RowSteps local;
      if (order == 1 && worthRecording) rowSteps = &local;
      const bool replaying = order > 1 && replay[static_cast<std::size_t>(a)];
      const RowSteps& kept = recorded[static_cast<std::size_t>(a)];
      std::size_t next = 0;
      std::size_t ray = 0;
      for (int j = 0; j < K; ++j) {
        for (int i = 0; i < W; ++i) {
          const std::size_t index = cellIndex(i, a, j);
          const V cell = positions[index];
          const double Q = dot(cell, cell);
          V gathered;
          for (int m = 0; m < N; ++m) {
            if (replaying) {
              V G;
              for (const std::size_t end = kept.ends[ray++]; next < end; ++next) {
                const CloudStep& step = kept.steps[next];
                G += step.weight * (fetch(albedos, step.tap, rowStride, layerStride) *
                                    fetch(previous, step.tap, rowStride, layerStride));
              }
              gathered += G;
            } else {
              gathered += gather(cell, Q, m, order, rowSteps ? &rowSteps->steps : nullptr);
              if (rowSteps) rowSteps->ends.push_back(static_cast<std::uint32_t>(rowSteps->steps.size()));
            }
          }
          current[index] = gathered / N;
        }
      }
      if (rowSteps) {
        const std::size_t bytes = local.steps.capacity() * sizeof(CloudStep) +
                                  local.ends.capacity() * sizeof(std::uint32_t);
        if (recordedBytes.fetch_add(bytes) + bytes <= recordedStepBudget) {
          recorded[static_cast<std::size_t>(a)] = std::move(local);
          replay[static_cast<std::size_t>(a)] = 1;
        } else {
          recordedBytes.fetch_sub(bytes);
        }
      }
    });
    for (std::size_t index = 0; index < cells; ++index) cloudLight[index] += current[index];
    std::swap(previous, current);
  }
}

}  // namespace planets
