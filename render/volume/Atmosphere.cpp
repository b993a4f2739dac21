#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "foundation/BoundedParallel.h"
#include "render/MapCache.h"
#include "render/Renderer.h"
#include "render/volume/Atmosphere.h"

namespace planets {
namespace {

constexpr double pi = std::numbers::pi;

// The optical-depth table: rows of radii crowding towards the ground,
// columns of elevations crowding towards the horizon.
constexpr int tableRows = 256;
constexpr int tableColumns = 512;

// Clamps written as comparisons so that a NaN (a point at the centre, say)
// lands on the lower bound instead of travelling on into an index.
double clamp01(double v) { return v > 0 ? (v < 1 ? v : 1) : 0; }
double clampUnit(double v) { return v > -1 ? (v < 1 ? v : 1) : -1; }

// The bilinear read of the table at a row coordinate u in [0, 255] and a
// column coordinate v in [0, 511].
V readTable(const std::vector<V>& table, double u, double v) {
  const int i = std::min(static_cast<int>(u), tableRows - 2);
  const int j = std::min(static_cast<int>(v), tableColumns - 2);
  const double fu = u - i;
  const double fv = v - j;
  const V* row0 = table.data() + static_cast<std::size_t>(i) * tableColumns + j;
  const V* row1 = row0 + tableColumns;
  const double w00 = (1 - fu) * (1 - fv);
  const double w01 = (1 - fu) * fv;
  const double w10 = fu * (1 - fv);
  const double w11 = fu * fv;
  return {w00 * row0[0].x + w01 * row0[1].x + w10 * row1[0].x + w11 * row1[1].x,
          w00 * row0[0].y + w01 * row0[1].y + w10 * row1[0].y + w11 * row1[1].y,
          w00 * row0[0].z + w01 * row0[1].z + w10 * row1[0].z + w11 * row1[1].z};
}

double rowCoordinate(double r, double scaleHeight) {
  return (tableRows - 1) * std::sqrt(clamp01((r - 1) / (8 * scaleHeight)));
}

// The horizon's dip below the local horizontal at radius r (0 on and below
// the ground).
double horizonDip(double r) { return std::acos(std::min(1 / r, 1.0)); }

// The table at radius r for a direction of elevation e, the column
// coordinate using the dip of r itself.
V tableDepth(const std::vector<V>& table, double r, double e, double dip, double scaleHeight) {
  const double v = (tableColumns - 1) * std::sqrt(clamp01((e + dip) / (dip + pi / 2)));
  return readTable(table, rowCoordinate(r, scaleHeight), v);
}

}  // namespace

AirModel::AirModel(const Renderer& renderer) : renderer_(renderer) {
  const Settings& s = renderer.settings;
  const double D = s.atmosphere;
  const double A = s.atmoHeight;
  present_ = D > 0;
  // Molecular air with scale height A, aerosol with 0.15 A, and an absorbing
  // Gaussian layer at 3.2 A of width 1.1 A (1.1 sqrt(2 pi) below), each
  // normalised to its column from the ground up; nothing above 8 A.
  scaleHeight_ = A;
  top_ = 8 * A;
  molecularScale_ = 0.4 * D / A;
  aerosolHeight_ = 0.15 * A;
  aerosolScale_ = 0.5 * s.aerosol * D / (0.15 * A);
  ozoneCentre_ = 3.2 * A;
  ozoneWidth_ = 1.1 * A;
  ozoneScale_ = s.ozone * D;
  ozoneDivisor_ = 2.7572911020941007 * A;
  colour_ = fromRgb(s.atmoColor);
  sunRadius_ = s.sunDiameter * pi / 360;
  topRadius_ = 1 + 8 * A;
}

// The aerosol scatters 92 % of what it removes; the absorber scatters nothing.
Renderer::AirSample Renderer::airAtPhase(double altitude, double rayleighPhase,
                                         double aerosolPhase) const {
  return AirModel(*this).at(altitude, rayleighPhase, aerosolPhase);
}

// Rayleigh and Henyey-Greenstein (g = 0.76) phase functions, times pi.
Renderer::AirSample Renderer::airAt(double altitude, double cosine) const {
  const double rayleigh = 0.1875 * (1 + cosine * cosine);
  const double aerosol = 0.4224 / (4 * std::pow(1.5776 - 1.52 * cosine, 1.5));
  return airAtPhase(altitude, rayleigh, aerosol);
}

// Gauss-Legendre quadrature, four nodes per piece, between break points at
// the closest approach and at the shells where the profiles change most.
// The ground is not tested: a ray into the planet is integrated through it.
V Renderer::airOpticalDepth(V point, V direction) const {
  const double A = settings.atmoHeight;
  const double top = 1 + 8 * A;
  const double b = dot(point, direction);
  const double pp = dot(point, point);
  const double delta = b * b + top * top - pp;
  if (!(delta > 0)) return {};
  const double root = std::sqrt(delta);
  const double t0 = std::max(-b - root, 0.0);
  const double t1 = root - b;
  if (!(t0 < t1)) return {};

  std::array<double, 15> breaks{};
  std::size_t count = 0;
  breaks[count++] = t0;
  breaks[count++] = t1;
  const auto addInside = [&](double t) {
    if (t0 < t && t < t1) breaks[count++] = t;
  };
  addInside(-b);
  for (const double k : {0.15, 0.5, 1.0, 2.0, 3.2, 5.0}) {
    const double radius = 1 + A * k;
    const double deltaK = radius * radius + b * b - pp;
    if (deltaK > 0) {
      const double rootK = std::sqrt(deltaK);
      addInside(-b - rootK);
      addInside(rootK - b);
    }
  }
  std::sort(breaks.begin(), breaks.begin() + count);
  if (settings.atmosphere <= 0) return {};

  static constexpr std::array<double, 4> nodes{-0.3399810435848563, 0.3399810435848563,
                                               -0.8611363115940526, 0.8611363115940526};
  static constexpr std::array<double, 4> weights{0.6521451548625461, 0.6521451548625461,
                                                 0.3478548451374539, 0.3478548451374539};
  const AirModel air(*this);
  V depth;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    const double h = (breaks[i + 1] - breaks[i]) / 2;
    const double m = (breaks[i] + breaks[i + 1]) / 2;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
      const double t = m + nodes[n] * h;
      const double z = length(point + t * direction) - 1;
      if (z > 8 * A) continue;
      depth += (weights[n] * h) * air.at(z, 0, 0).extinction;
    }
  }
  return depth;
}

V Renderer::lookupAirDepth(V point, V direction) const {
  if (!airDepthTable) return airOpticalDepth(point, direction);
  const double A = settings.atmoHeight;
  const double top = 1 + 8 * A;
  V p = point;
  if (length(p) > top) {
    // From above the air: start where the ray enters it, if it does.
    const double b = dot(p, direction);
    const double delta = b * b + top * top - dot(p, p);
    if (!(delta > 0) || b >= 0) return {};
    p = p + (-b - std::sqrt(delta)) * direction;
  }
  const double r = length(p);
  const double e = std::asin(clampUnit(dot(p, direction) / r));
  return tableDepth(*airDepthTable, r, e, horizonDip(r), A);
}

V Renderer::interpolateAir(double radius, double elevation, double lowestElevation) const {
  // The table exists exactly when there is air; without air there is no depth.
  if (!airDepthTable) return {};
  const double v = (tableColumns - 1) *
                   std::sqrt(clamp01((elevation - lowestElevation) / (pi / 2 - lowestElevation)));
  return readTable(*airDepthTable, rowCoordinate(radius, settings.atmoHeight), v);
}

// The sun's disc may straddle the horizon: its visible part dims the light,
// and the light is traced through the air from the visible part's centroid.
V AirModel::sunTransmission(V p, double r, double pDotSun, V sun) const {
  const double h = std::asin(clampUnit(pDotSun / r));
  const double dip = horizonDip(r);
  const double t = (h + dip) / sunRadius_;
  if (t <= -1) return {};

  double f = 1;
  V traced = sun;
  double b = pDotSun;
  if (t < 1) {
    const double chord = std::max(1 - t * t, 0.0);
    f = (t * std::sqrt(chord) + std::acos(-t)) / pi;
    // Just above t = -1 the two terms may cancel to nothing or less.
    if (!(f > 0)) return {};
    const double lift = 2.0 / 3.0 * std::pow(chord, 1.5) / (pi * f) * sunRadius_;
    const V towardsZenith = p - pDotSun * sun;
    const V u = towardsZenith / std::max(length(towardsZenith), 1e-12);
    const V raised = std::cos(lift) * sun + std::sin(lift) * u;
    traced = raised / std::max(length(raised), 1e-12);
    b = dot(p, traced);
  }
  if (!present_) return {f, f, f};

  const double delta = b * b + topRadius_ * topRadius_ - r * r;
  if (!(delta > 0) || std::sqrt(delta) - b <= 0) return {f, f, f};

  V tau;
  const std::shared_ptr<const std::vector<V>>& table = renderer_.airDepthTable;
  if (table && r <= topRadius_) {
    const double e = t >= 1 ? h : std::asin(clampUnit(b / r));
    tau = tableDepth(*table, r, e, dip, scaleHeight_);
  } else {
    tau = renderer_.lookupAirDepth(p, traced);
  }
  return {f * std::exp(-tau.x), f * std::exp(-tau.y), f * std::exp(-tau.z)};
}

V Renderer::sunTransmission(V p, V sun) const {
  return AirModel(*this).sunTransmission(p, length(p), dot(p, sun), sun);
}

V Renderer::sunTransmission(V p) const { return sunTransmission(p, sunDirection); }

void Renderer::prepareAtmosphere() {
  const Settings& s = settings;
  if (s.atmosphere <= 0) return;

  using Table = std::shared_ptr<const std::vector<V>>;
  using Cache = MapCache<7, Table>;
  static Cache cache(Cache::Limits{.capacity = 4});
  const Cache::Key key{s.atmosphere,   s.atmoHeight,   s.aerosol,     s.ozone,
                       s.atmoColor[0], s.atmoColor[1], s.atmoColor[2]};
  airDepthTable = cache.findOrBuild(key, [this]() -> Table {
    const double A = settings.atmoHeight;
    auto table = std::make_shared<std::vector<V>>(static_cast<std::size_t>(tableRows) *
                                                  tableColumns);
    foundation::boundedParallel(
        tableRows, 2, progress,
        [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& stop) {
          for (std::uint64_t row = begin; row < end; ++row) {
            if (stop) return;
            const double fi = static_cast<double>(row) / (tableRows - 1);
            const double radius = 1 + 8 * A * (fi * fi);
            const double dip = std::acos(1 / radius);
            V* entries = table->data() + row * tableColumns;
            for (int j = 0; j < tableColumns; ++j) {
              const double fj = static_cast<double>(j) / (tableColumns - 1);
              const double e = (dip + pi / 2) * (fj * fj) - dip;
              entries[j] = airOpticalDepth({0, 0, radius}, {std::cos(e), 0, std::sin(e)});
            }
          }
        });
    return table;
  });
}

}  // namespace planets
