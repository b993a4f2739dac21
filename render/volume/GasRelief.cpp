#include "render/volume/GasRelief.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "foundation/BoundedParallel.h"
#include "render/MapCache.h"
#include "render/Pyramid.h"

namespace planets {
namespace {

constexpr double pi = std::numbers::pi;
constexpr int mapWidth = 2048;
constexpr int mapHalf = mapWidth / 2;
constexpr int mapRows = mapHalf + 1;
// The map is always filled at its own texel size, whatever the frame.
constexpr double texelFootprint = 2 * pi / mapWidth;

std::size_t texelIndex(int row, int column, int width) {
  return static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
         static_cast<std::size_t>(column);
}

// The next coarser level: a (1, 2, 1) tent in both directions, columns
// wrapping, rows clamped to the source, summed in double in a fixed order;
// then each pole row is replaced by its own mean, so it holds one value.
std::vector<float> halveLevel(const std::vector<float>& source, int w) {
  constexpr double weights[3] = {0.25, 0.5, 0.25};
  const int nw = w / 2;
  const int rows = nw / 2 + 1;
  const int lastSourceRow = w / 2;
  std::vector<float> target(texelIndex(rows, 0, nw));
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < nw; ++i) {
      double sum = 0;
      for (int dr = -1; dr <= 1; ++dr) {
        const int r = std::clamp(2 * j + dr, 0, lastSourceRow);
        for (int dc = -1; dc <= 1; ++dc) {
          const int c = wrapColumn(2 * i + dc, w);
          sum += weights[dr + 1] * weights[dc + 1] * static_cast<double>(source[texelIndex(r, c, w)]);
        }
      }
      target[texelIndex(j, i, nw)] = static_cast<float>(sum);
    }
  }
  for (const int j : {0, rows - 1}) {
    float* row = target.data() + texelIndex(j, 0, nw);
    double mean = 0;
    for (int i = 0; i < nw; ++i) mean += static_cast<double>(row[i]) / nw;
    std::fill(row, row + nw, static_cast<float>(mean));
  }
  return target;
}

// Bilinear look-up of level l at u, the fraction of the width east of
// longitude -180 degrees, and v, the fraction of the height north of
// latitude -90 degrees; columns wrap, rows clamp to the poles.
double sampleLevel(const std::vector<float>& level, int l, double u, double v) {
  const int w = mapWidth >> l;
  const int lastRow = mapHalf >> l;
  const double x = w * u;
  const double fx0 = std::floor(x);
  const int c0 = wrapColumn(static_cast<int>(fx0), w);
  const int c1 = (c0 + 1) % w;
  const double fx = x - fx0;
  const double y = lastRow * v;
  const int r0 = std::min(lastRow - 1, static_cast<int>(std::floor(y)));
  const double fy = y - r0;
  const auto at = [&](int r, int c) { return static_cast<double>(level[texelIndex(r, c, w)]); };
  return (1 - fy) * ((1 - fx) * at(r0, c0) + fx * at(r0, c1)) +
         fy * ((1 - fx) * at(r0 + 1, c0) + fx * at(r0 + 1, c1));
}

// A point near the unit sphere brought back onto it.
V onSphere(V p) {
  const double l = length(p);
  return l > 1e-12 ? p / l : p * 1e12;
}

}  // namespace

// The gas height pass. The map depends only on the settings that shape the
// gas vortex list and the noise seeds, so an animation that only spins the
// planet builds it once.
void Renderer::prepareGasHeight() {
  if (!(settings.kind == 1 && settings.gasCloudRelief > 0)) return;

  using Cache = MapCache<6, std::shared_ptr<const GasHeightMap>>;
  static Cache cache(Cache::Limits{.capacity = 4});
  const Cache::Key key{settings.seed,           settings.turbulence,     settings.storm,
                       settings.stormLongitude, settings.stormLatitude, settings.stormSize};
  gasHeightMap = cache.findOrBuild(key, [this] { return buildGasHeightMap(); });
}

std::shared_ptr<const Renderer::GasHeightMap> Renderer::buildGasHeightMap() const {
  auto map = std::make_shared<GasHeightMap>();
  std::vector<float>& base = map->levels.emplace_back(texelIndex(mapRows, 0, mapWidth));

  std::vector<double> sinLongitude(mapWidth);
  std::vector<double> cosLongitude(mapWidth);
  for (int c = 0; c < mapWidth; ++c) {
    const double longitude = (static_cast<double>(c) / mapWidth - 0.5) * 2 * pi;
    sinLongitude[c] = std::sin(longitude);
    cosLongitude[c] = std::cos(longitude);
  }

  foundation::boundedParallel(
      mapRows, 2, progress,
      [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& stop) {
        for (std::uint64_t row = begin; row < end; ++row) {
          if (stop) return;
          const int r = static_cast<int>(row);
          float* texels = base.data() + texelIndex(r, 0, mapWidth);
          if (r == 0 || r == mapHalf) {
            const float pole =
                static_cast<float>(gasHeightRaw({0, r == 0 ? -1.0 : 1.0, 0}, texelFootprint));
            std::fill(texels, texels + mapWidth, pole);
            continue;
          }
          const double latitude = (static_cast<double>(r) / mapHalf - 0.5) * pi;
          const double cl = std::cos(latitude);
          const double sl = std::sin(latitude);
          for (int c = 0; c < mapWidth; ++c) {
            const V p{sinLongitude[c] * cl, sl, cosLongitude[c] * cl};
            texels[c] = static_cast<float>(gasHeightRaw(p, texelFootprint));
          }
        }
      });

  for (int w = mapWidth; w > 8; w /= 2) {
    map->levels.push_back(halveLevel(map->levels.back(), w));
  }
  return map;
}

// The y frequencies, several times the x and z ones, draw the relief out
// along the bands.
double Renderer::gasHeightRaw(V p, double sampleFootprint) const {
  const V w = warpVortices(p, gasVortices);
  return (fbm({9 * w.x, 50 * w.y, 9 * w.z}, 5, sampleFootprint) - 0.5) +
         0.3 * (fbm({35 * w.x + 4, 150 * w.y + 13, 35 * w.z + 7}, 4, sampleFootprint) - 0.5);
}

// The two levels around the one whose texel matches the footprint, blended.
double Renderer::gasHeight(V p, double sampleFootprint) const {
  if (!gasHeightMap) return gasHeightRaw(p, sampleFootprint);
  const auto& levels = gasHeightMap->levels;
  const int last = static_cast<int>(levels.size()) - 1;
  // fmax keeps a NaN footprint on the finest level instead of a NaN level.
  const double level =
      std::clamp(std::log2(std::fmax(sampleFootprint * mapWidth / (2 * pi), 1.0)), 0.0,
                 static_cast<double>(last));
  const int l0 = static_cast<int>(std::floor(level));
  const double t = level - l0;
  const int l1 = std::min(l0 + 1, last);
  // Both levels are read at one map position, found once.
  const double u = std::atan2(p.x, p.z) / (2 * pi) + 0.5;
  const double v = std::asin(std::clamp(p.y, -1.0, 1.0)) / pi + 0.5;
  return (1 - t) * sampleLevel(levels[l0], l0, u, v) + t * sampleLevel(levels[l1], l1, u, v);
}

// Central differences of the filtered height along two tangents, at a step
// no finer than the footprint, tilt the sphere's normal.
V Renderer::gasNormal(V p, double sampleFootprint) const {
  const double relief = settings.gasCloudRelief;
  if (relief <= 0) return p;
  const V up = std::fabs(p.y) < 0.95 ? V{0, 1, 0} : V{1, 0, 0};
  const V side = cross(up, p);
  const V t1 = side / std::max(length(side), 1e-12);
  const V t2 = cross(p, t1);
  const double step = std::max(0.65 * sampleFootprint, 0.0015);
  const auto slope = [&](V t) {
    return (gasHeight(onSphere(p + step * t), sampleFootprint) -
            gasHeight(onSphere(p - step * t), sampleFootprint)) /
           (2 * step);
  };
  const double d1 = slope(t1);
  const double d2 = slope(t2);
  const V n = p - (8e-4 * relief) * (d1 * t1 + d2 * t2);
  return n / std::max(length(n), 1e-12);
}

namespace {

// The terms of gasCloudBRDF that depend on the geometry and depth alone.
struct DeckGeometry {
  double single = 0;  // the saturated single scattering
  double rise0 = 0;   // 1 + 2 mu0
  double rise = 0;    // 1 + 2 mu
  double spread = 0;  // 4 pi (mu0 + mu)
};

// The two Henyey-Greenstein lobes (asymmetry 0.55 weighted 0.8 and -0.3
// weighted 0.2) without their 1/(4 pi), at the scattering cosine -cosPhase.
DeckGeometry deckGeometry(double mu0, double mu, double cosPhase, double tau) {
  const double g = std::clamp(cosPhase, -1.0, 1.0);
  const double phase = 0.8 * 0.6974999999999999 / std::pow(std::max(1.3025 + 1.1 * g, 1e-12), 1.5) +
                       0.2 * 0.91 / std::pow(std::max(1.09 - 0.6 * g, 1e-12), 1.5);
  return {-std::expm1(-tau * (1 / mu0 + 1 / mu)) * phase, 1 + 2 * mu0, 1 + 2 * mu,
          4 * pi * (mu0 + mu)};
}

// The multiple-scattering term uses the isotropic H-function approximation
// for the single-scattering albedo of the deck.
// The geometry is only found where it is used: not for a cosine or depth at
// or below 0 (a NaN goes on to the formula).
bool litDeck(double mu0, double mu, double tau) { return !(mu0 <= 0 || mu <= 0 || tau <= 0); }

double deckChannel(double albedo, double mu0, double mu, double tau, const DeckGeometry& d) {
  if (albedo <= 0) return 0;
  const double a = std::min(albedo, 1.0);
  const double omega = std::min(4 * a / ((1 + a) * (1 + a)), 0.995);
  const double root = std::sqrt(1 - omega);
  const double h0 = d.rise0 / (1 + 2 * root * mu0);
  const double h = d.rise / (1 + 2 * root * mu);
  const double multiple = -std::expm1(-std::sqrt(3 * (1 - omega)) * tau) * (h0 * h - 1);
  return 0.9 * omega / d.spread * (d.single + multiple);
}

}  // namespace

double gasCloudBRDF(double albedo, double mu0, double mu, double cosPhase, double tau) {
  if (!litDeck(mu0, mu, tau)) return 0;
  return deckChannel(albedo, mu0, mu, tau, deckGeometry(mu0, mu, cosPhase, tau));
}

V gasCloudBRDF(V albedo, double mu0, double mu, double cosPhase, double tau) {
  if (!litDeck(mu0, mu, tau)) return {};
  const DeckGeometry d = deckGeometry(mu0, mu, cosPhase, tau);
  return {deckChannel(albedo.x, mu0, mu, tau, d), deckChannel(albedo.y, mu0, mu, tau, d),
          deckChannel(albedo.z, mu0, mu, tau, d)};
}

}  // namespace planets
