/*
 * Builds a longitude-latitude grid of cloud weather from seeded noise and cyclone vortices, and
 * reads it back by direction. prepareWeatherGrid picks the size, then takes a matching grid from a
 * static cache or has buildWeatherGrid fill one, rows in parallel, through WeatherFields::at. A
 * second pass spreads storm tops when the profile calls for it. Look-ups then blend four
 * neighbouring cells instead of evaluating noise. The cyclones in weatherVortices, the footprint
 * and the frame time must be set before the grid is prepared, because both the fields and the
 * cache key draw on them.
 */
#include "render/volume/Weather.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include "foundation/BoundedParallel.h"
#include "render/Hash.h"
#include "render/MapCache.h"
#include "render/Pyramid.h"
#include "render/QuickFloor.h"
#include "render/Smoothstep.h"
#include "render/volume/CloudNoise.h"

namespace planets {
namespace {

using cloud_noise::noise;
using cloud_noise::rotate;
using cloud_noise::rotatedFbm;

constexpr double pi = std::numbers::pi;

// Lattice multipliers of the cellular pattern's feature points.
constexpr std::uint32_t latticeX = 0x9e3779b9u;
constexpr std::uint32_t latticeY = 0x85ebca6bu;
constexpr std::uint32_t latticeZ = 0xc2b2ae35u;

// The grid keeps at most two entries within 64 MiB; a larger grid lives only
// as long as its render.
constexpr std::uint64_t gridBudget = std::uint64_t{64} << 20;
// The cache is charged by this size: 1024 x 513 cells take 21,012,480 bytes and fit the budget,
// while 2048 x 1025 take 83,968,000 and do not.
static_assert(sizeof(Renderer::CloudCell) == 40, "a weather cell is four doubles and two floats");

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

// d turned about the pole so that its longitude grows by `angle`.
V turnAboutPole(V d, double c, double s) { return {d.x * c + d.z * s, d.y, d.z * c - d.x * s}; }
// Computes the sine and cosine on each call; spreadStormTops, which turns a whole row by one
// angle, passes them in instead.
V turnAboutPole(V d, double angle) { return turnAboutPole(d, std::cos(angle), std::sin(angle)); }

V minusHalf(V v) { return v - V{0.5, 0.5, 0.5}; }

// The per-render terms of the weather fields, formed once for a whole grid.
class WeatherFields {
 public:
  // Copies the settings it needs but keeps a reference to the renderer, which must outlive this
  // object.
  explicit WeatherFields(const Renderer& r)
      : renderer_(r),
        seed_(truncatedSeed(r.settings.seed)),
        clouds_(r.settings.clouds),
        scale_(r.settings.cloudScale),
        structure_(r.settings.cloudStructure),
        footprint_(r.footprint),
        cloudFade_(smoothstep(0, 0.1, clouds_)),
        overcast_(smoothstep(0.82, 1, clouds_)) {
    const Settings& s = r.settings;
    // One evolution cycle is a closed loop through the origin of noise space.
    const double phase =
        2 * pi * std::remainder(s.cloudEvolutionSpeed * r.frame.seconds + s.cloudEvolution, 1);
    // Phase 0 gives the origin and a quarter cycle gives (-0.7, 0.8, 0). The remainder drops whole
    // cycles, so the weather after one full cycle is the same again.
    evolution_ = {0.7 * (std::cos(phase) - 1), 0.8 * std::sin(phase), 0.5 * std::sin(2 * phase)};
    cells_ = s.cloudCells > 0;
    // The cells, one unit of the cellular lattice wide, fade out as they
    // shrink towards a few footprints.
    cellFade_ = s.cloudCells * (1 - smoothstep(0.25, 0.85, footprint_ * 24 * scale_ / 7));
  }

  Renderer::CloudCell at(V p) const;

 private:
  // Each field passes its own offset so that its noise differs from the others under one seed; the
  // sum wraps modulo 2^32.
  double fbm(V p0, std::uint32_t offset, int octaves) const {
    return rotatedFbm(p0, seed_ + offset, octaves, footprint_);
  }
  double spiralBands(V p, double c1) const;
  void cellular(V s, V wn, double conv0, double sec0, double& conv, double& sec,
                double& cellTop) const;

  const Renderer& renderer_;
  std::uint32_t seed_;
  double clouds_;
  double scale_;
  double structure_;
  double footprint_;
  // Initialised from clouds_, as is overcast_, so both must stay declared after it.
  double cloudFade_;
  double overcast_;
  V evolution_;
  bool cells_ = false;
  // At cloudScale 7 the lattice term is 24 footprints, so the cells start to fade at a footprint
  // of about 0.0104 and are gone at 0.0354. At 0, cellular() leaves conv and sec at their input
  // values.
  double cellFade_ = 0;
};

// Bands along a wavy curve through each cyclone, limited in length and
// faded towards the cyclone's reach; they use the unwarped direction.
double WeatherFields::spiralBands(V p, double c1) const {
  const double nb = noise(18 * p, seed_ + 8671) - 0.5;
  double bands = 0;
  for (const Renderer::Vortex& v : renderer_.weatherVortices) {
    // More than a shortcut: u and w below measure tangent components alone, so the point opposite
    // the centre would give r2 = 0 and pass for the centre. The reach is capped at 90 degrees,
    // which rejects the far hemisphere here.
    if (v.cosReach > dot(p, v.centre)) continue;
    const double u = dot(p, v.east) / v.radiusA;
    const double w = dot(p, v.north) / v.radiusB;
    const double r2 = u * u + w * w;
    if (r2 > 9) continue;
    // The turn fades with radius, which winds a straight band into a spiral. With cloudStructure
    // 0.7 it is 2.1 radians at the centre, about 1.3 at r2 = 1 and 0.31 at r2 = 4.
    const double alpha = std::exp(-0.48 * r2) * v.strength;
    const double ca = std::cos(alpha);
    const double sa = std::sin(alpha);
    const double tu = u * ca - w * sa;
    const double tw = u * sa + w * ca;
    const double offset = 0.18 * std::sin(1.6 * tu) + 0.22 * nb;
    // Distance from the wavy curve in band widths. For clouds of 0 or more the three width factors
    // stay at or above 0.55, 0.55 and 0.14, so the divisor cannot reach zero.
    const double d = (tw - offset) / ((0.3 * std::sin(1.1 * tu) + 0.85) * (0.65 * c1 + 0.55) *
                                      (0.38 * clouds_ + 0.14));
    // The fourth power keeps the band nearly full along its middle and then cuts it quickly: the
    // factor is 0.94 at tu = 1.15, 0.37 at 2.3 and about 0.06 at 3.
    const double x = tu / 2.3;
    const double x2 = x * x;
    const double g = std::exp(-d * d) * std::exp(-(x2 * x2)) * (1 - smoothstep(5, 9, r2));
    // Joins overlapping bands without exceeding 1 and regardless of cyclone order: 0.5 over 0.5
    // gives 0.75.
    bands = 1 - (1 - g) * (1 - bands);
  }
  return bands;
}

// Closed cells (cloud fills each cell, the borders clear) where sel is 0,
// open cells (cloud on the borders) where it is 1, from the two nearest
// feature points of a jittered lattice.
void WeatherFields::cellular(V s, V wn, double conv0, double sec0, double& conv, double& sec,
                             double& cellTop) const {
  const double sel = smoothstep(0.42, 0.6, fbm(4.3 * s + 0.16 * evolution_, 8731, 3));
  const V x = 0.48 * evolution_ + 1.45 * wn + (24 * scale_ / 7) * rotate(s);
  const double fx = quickFloor(x.x);
  const double fy = quickFloor(x.y);
  const double fz = quickFloor(x.z);
  const V f{x.x - fx, x.y - fy, x.z - fz};
  // Goes through a signed 64-bit integer because converting a negative double straight to unsigned
  // is undefined. Here -1 becomes 0xffffffff, and adding the neighbour offset wraps consistently
  // across zero.
  const auto lattice = [](double floored) {
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(floored));
  };
  const std::uint32_t cx = lattice(fx);
  const std::uint32_t cy = lattice(fy);
  const std::uint32_t cz = lattice(fz);
  const std::uint32_t cellSeed = seed_ + 8719;
  // Squared distances, capped at 1. Feature points keep 0.12 away from their cell's walls, so a
  // point outside the 27 cells searched is at least 1.12 away and cannot be missed below the cap.
  double nearest = 1;
  double second = 1;
  for (int oz = -1; oz <= 1; ++oz) {
    for (int oy = -1; oy <= 1; ++oy) {
      for (int ox = -1; ox <= 1; ++ox) {
        // The hash depends on the seed and the absolute cell alone, so texels that see the same
        // cell from different sides agree on its feature point.
        const std::uint32_t h = hash32(cellSeed ^ (cx + static_cast<std::uint32_t>(ox)) * latticeX ^
                                       (cy + static_cast<std::uint32_t>(oy)) * latticeY ^
                                       (cz + static_cast<std::uint32_t>(oz)) * latticeZ);
        // Ten bits of the hash serve each axis: 0 maps to 0.12 and 1023 to 0.88 within the cell.
        const double px = ox + (0.12 + 0.76 * static_cast<double>(h & 1023u) / 1023);
        const double py = oy + (0.12 + 0.76 * static_cast<double>((h >> 10) & 1023u) / 1023);
        const double pz = oz + (0.12 + 0.76 * static_cast<double>((h >> 20) & 1023u) / 1023);
        const double dx = f.x - px;
        const double dy = f.y - py;
        const double dz = f.z - pz;
        const double d2 = dx * dx + dy * dy + dz * dz;
        // The old nearest must move to second before it is overwritten. A tie with nearest lands
        // in second, which makes the border distance below zero.
        if (d2 < nearest) {
          second = nearest;
          nearest = d2;
        } else if (d2 < second) {
          second = d2;
        }
      }
    }
  }
  // 0 on a border, where both distances match, rising to 1 inside a cell. Squared distances 0.04
  // and 0.25 differ by 0.3 after the roots, giving about 0.90.
  const double edge = smoothstep(0.015, 0.37, std::sqrt(second) - std::sqrt(nearest));
  conv = conv0 * (1 + cellFade_ * (edge - 0.48));
  const double mix = (1 - sel) * (0.54 + 0.62 * edge) + sel * (0.13 + 1.1 * (1 - edge));
  sec = sec0 * (1 + cellFade_ * (mix - 1));
  // Needs the sec just computed, so relief appears where there is cloud to carry it. The bracket
  // runs from -0.45 to 0.55: cells both raise and lower the top.
  cellTop = smoothstep(0.09, 0.55, conv0 + sec) * cellFade_ *
            ((1 - sel) * edge + (1 - edge) * sel - 0.45);
}

// Expects a unit direction, since the vortex reach tests compare cosines. stormTopSpread is not
// set here: it needs neighbouring texels, so spreadStormTops supplies it once the grid is full.
Renderer::CloudCell WeatherFields::at(V p) const {
  const Settings& settings = renderer_.settings;
  const V e = evolution_;
  const double cl = clouds_;
  const double cs = structure_;
  const double sc = scale_;

  // A shear and the cyclones bend everything the fields draw.
  const V q = renderer_.warpVortices(p, renderer_.weatherVortices);
  // The angle depends on q.y alone, so each parallel turns as a whole and no seam opens in
  // longitude.
  const double shear = (0.05 * std::sin(17 * q.y) + 0.2 * std::sin(6 * q.y)) * cs;
  const V s = turnAboutPole(q, shear);
  const V ws = 5.3 * s;
  const V wn =
      minusHalf({noise(ws, seed_ + 8611), noise(ws, seed_ + 8613), noise(ws, seed_ + 8617)});

  // Sampled at p itself, as is convection below, so the shear and the cyclones do not bend these
  // two.
  const double c1 = smoothstep(0.36, 0.63, fbm(3.7 * p + 0.15 * e, 8501, 5));
  // Fronts follow the 0.5 level of the noise. With clouds at 0.42 the width is 0.0286, so noise of
  // 0.5286 already drops the front to 0.37.
  const double frontWidth = 0.016 + 0.03 * cl;
  const double front = (fbm(0.7 * wn + (0.5 * sc) * s + 0.23 * e, 8621, 3) - 0.5) / frontWidth;
  const double fronts = std::exp(-(front * front));
  // The larger y factor packs the noise more tightly from pole to pole than around the globe,
  // which stretches cloud east to west. Dividing by 7 makes the factors hold as written at
  // cloudScale 7.
  const double f3 = fbm(3 * wn + ((sc / 7) * V{28, 48, 28}) * s + e, 8631, 5);
  // More cloud lowers both thresholds equally, so cover grows while edge softness stays: at clouds
  // 0.42 the ramp runs from 0.3496 to 0.5896.
  const double b4 = smoothstep(0.4 - 0.12 * cl, 0.64 - 0.12 * cl, fbm(7.3 * s + 0.35 * e, 8647, 5));
  const double b5 = smoothstep(0.53 - 0.04 * cl, 0.7 - 0.04 * cl,
                               fbm((3.2 * sc) * rotate(s) + 2 * wn + e, 8641, 5));
  const double top =
      fbm(3.7 * rotate((1.6 * cs) * wn + (sc * V{1.25, 1.65, 1.25}) * s + e), 8651, 4);
  const double b7 = smoothstep(0.48 - 0.12 * cl, 0.65 - 0.12 * cl,
                               fbm(1.5 * wn + ((sc / 7) * V{8, 14, 8}) * s + 0.4 * e, 8681, 5));
  // Stretches the contrast about 0.5: noise below about 0.29 gives 0 and above about 0.71 gives 1.
  const double convection = clamp01(2.4 * (fbm(3.5 * p, 9021, 4) - 0.5) + 0.5);

  const double bands = spiralBands(p, c1);

  // Less convection towards the poles.
  const double lat = 0.65 * (1 - smoothstep(0.15, 0.75, std::fabs(p.y))) + 0.35 * c1;
  const double conv0 = 0.32 * lat * b4 * b5;
  const double sec0 = (0.45 * f3 + 0.55) * c1 * b7;
  const double frontCloud = 0.36 * fronts * (0.5 + 0.5 * smoothstep(0.3, 0.66, f3)) * c1;
  const double bandCloud = bands * (0.56 + 0.44 * smoothstep(0.28, 0.65, f3));

  // With cells off, these starting values are used unchanged and the 27-cell search is skipped.
  double conv = conv0;
  double sec = sec0;
  double cellTop = 0;
  if (cells_) cellular(s, wn, conv0, sec0, conv, sec, cellTop);

  // Multiplies the clear fractions of the layers so that they overlap instead of adding up. For
  // sec 0.5, frontCloud 0.2 and bandCloud 0.1 it is 0.575 * 0.8 * 0.9 = 0.414; conv 0.1 then gives
  // raw cover of about 0.63.
  const double clear = (1 - 0.85 * sec) * (1 - frontCloud) * (1 - bandCloud);
  // From clouds 0.82 the pattern gives way to an even deck, and at 1 the cover is 0.65 to 0.95 by
  // c1 alone.
  const double raw = (1 - clear * (1 - conv)) * (1 - overcast_) + (0.65 + 0.3 * c1) * overcast_;

  Renderer::CloudCell cell;
  // The cell pattern can lift sec above sec0, far enough that raw may pass 1, hence the clamp. The
  // fade comes after it, so cover still reaches zero with clouds.
  cell.coverage = clamp01(raw) * cloudFade_;
  cell.convection = convection;
  cell.topRelief = top + 1.8 * cellTop;

  // The cirrus deck is sheared on its own, from the same warped direction.
  const V c = turnAboutPole(q, 0.42 * std::sin(8 * q.y) * cs);
  const V c8 = 8 * c;
  const V wc = minusHalf({noise(c8, seed_ + 9201), noise(c8 + V{3, 8, 1}, seed_ + 9203),
                          noise(c8 + V{4, 1, 6}, seed_ + 9207)});
  const double ca = smoothstep(0.43, 0.66, fbm(wc + 8 * c + 0.7 * e, 9211, 5));
  const double cb = smoothstep(0.3, 0.69, fbm(3 * wc + V{28, 82, 28} * c + 1.2 * e, 9221, 5));
  // Cirrus needs both noise masks, and it shares the fade of the main deck: no clouds means no
  // cirrus either.
  cell.cirrusAmount = cb * ca * settings.cirrus * cloudFade_;

  // Must follow the topRelief assignment, which it reads. Storm tops need tall relief, strong
  // convection and enough cover at once, as any zero factor removes them.
  if (settings.cloudProfile == 1) {
    cell.stormTop = static_cast<float>((0.52 + 0.48 * smoothstep(0.4, 0.83, cell.topRelief)) *
                                       smoothstep(0.39, 0.75, convection) *
                                       smoothstep(0.2, 0.57, raw) * cloudFade_);
  }
  return cell;
}

// Per-row sines and cosines of the grid's latitudes and per-column ones of
// its longitudes, so that a texel's direction costs no trigonometry.
class GridDirections {
 public:
  GridDirections(int columns, int rows) : columns_(columns), rows_(rows) {
    for (int c = 0; c < columns; ++c) {
      // Column 0 lies at -180 degrees and the last column one step short of +180, so no meridian
      // is stored twice. With 128 columns, column 64 is longitude 0.
      const double longitude = (static_cast<double>(c) / columns - 0.5) * 2 * pi;
      sinLongitude_[c] = std::sin(longitude);
      cosLongitude_[c] = std::cos(longitude);
    }
  }

  // Both poles have a row, hence the division by rows - 1, which needs at least two rows. With 65
  // rows, row 32 is the equator.
  double latitude(int r) const { return (static_cast<double>(r) / (rows_ - 1) - 0.5) * pi; }

  // The texel directions of row r; the pole rows are the poles exactly.
  void row(int r, std::vector<V>& out) const {
    const double phi = latitude(r);
    const double cp = std::cos(phi);
    const double sp = std::sin(phi);
    // The computed cosine at a pole is tiny but not zero, hence the tolerance. Giving each column
    // the same direction makes the pole row uniform.
    if (std::fabs(cp) < 1e-12) {
      std::fill(out.begin(), out.end(), V{0, phi >= 0 ? 1.0 : -1.0, 0});
      return;
    }
    for (int c = 0; c < columns_; ++c) out[c] = {sinLongitude_[c] * cp, sp, cosLongitude_[c] * cp};
  }

 private:
  int columns_;
  int rows_;
  // Sized from columns_, which must stay declared before the two vectors; the constructor body
  // then fills them by index.
  std::vector<double> sinLongitude_ = std::vector<double>(columns_);
  std::vector<double> cosLongitude_ = std::vector<double>(columns_);
};

// Storm cores lean east: each texel's storm strength blended with that of
// points to its west, the farther ones spread north and south.
std::vector<float> spreadStormTops(const std::vector<Renderer::CloudCell>& grid, int columns,
                                   int rows, double structure,
                                   const std::function<void()>& progress) {
  // A separate output keeps the reads on unspread values; writing in place would make results
  // depend on the order in which threads reach the rows.
  std::vector<float> spread(grid.size());
  const GridDirections directions(columns, rows);
  const auto stormTop = [&](V d) { return lookupWeather(grid, columns, rows, d).stormTop; };
  foundation::boundedParallel(
      static_cast<std::uint64_t>(rows), 4, progress,
      [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& stop) {
        std::vector<V> row(static_cast<std::size_t>(columns));
        for (std::uint64_t i = begin; i < end; ++i) {
          if (stop) return;
          const int r = static_cast<int>(i);
          const double phi = directions.latitude(r);
          // In radians and constant along a row, so the sines and cosines below are formed once
          // per row. At structure 0.7 it is 0.098 at 30 degrees north but 0.035 at 30 degrees
          // south.
          const double theta = (0.045 * std::sin(3 * phi) + 0.095) * structure;
          directions.row(r, row);
          const double near = -0.48 * theta;
          const double cNear = std::cos(near);
          const double sNear = std::sin(near);
          const double cFar = std::cos(-theta);
          const double sFar = std::sin(-theta);
          const double across = 0.24 * theta;
          const std::size_t first = static_cast<std::size_t>(r) * columns;
          for (int c = 0; c < columns; ++c) {
            const V d = row[c];
            const V a = turnAboutPole(d, cNear, sNear);
            const V b = turnAboutPole(d, cFar, sFar);
            // The northward tangent at b, scaled by its cosine of latitude.
            const V n{-d.y * b.x, 1 - d.y * d.y, -d.y * b.z};
            // The weights 0.24, 0.4, 0.18 and 0.18 sum to 1, so a uniform field passes through
            // unchanged. The points offset from b are no longer unit length; lookupWeather
            // normalises them.
            const double value = 0.24 * static_cast<double>(grid[first + c].stormTop) +
                                 0.4 * stormTop(a) + 0.18 * stormTop(b + across * n) +
                                 0.18 * stormTop(b - across * n);
            spread[first + c] = static_cast<float>(value);
          }
        }
      });
  return spread;
}

// Linear interpolation of a float field: the difference in single precision,
// scaled and added in double, the result rounded to single precision.
float lerpFloat(float a, float b, double t) {
  const float difference = b - a;
  return static_cast<float>(static_cast<double>(a) + static_cast<double>(difference) * t);
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// The look-up of a unit direction n.
Renderer::CloudCell interpolate(const std::vector<Renderer::CloudCell>& grid, int columns, int rows,
                                V n) {
  // Longitude 0 lies along +z. At a pole x and z are both 0 and atan2 returns 0, which does no
  // harm because the pole row is uniform.
  const double longitude = std::atan2(n.x, n.z);
  // Rounding can leave n.y just above 1, where asin would return NaN.
  const double latitude = std::asin(std::clamp(n.y, -1.0, 1.0));
  const double x = columns * (longitude / (2 * pi) + 0.5);
  const double floorX = quickFloor(x);
  // Longitude +180 degrees gives x = columns, which must wrap to column 0.
  const int c0 = wrapColumn(static_cast<int>(floorX), columns);
  const int c1 = wrapColumn(c0 + 1, columns);
  const double fx = x - floorX;
  const double y = (rows - 1) * (latitude / pi + 0.5);
  const int r0 = std::min(static_cast<int>(quickFloor(y)), rows - 2);
  // Measured from the limited r0, not from the floor of y. At the north pole of a 65-row grid y is
  // 64, r0 is 63 and fy is 1, so the last row takes the full weight.
  const double fy = y - r0;

  const std::size_t south = static_cast<std::size_t>(r0) * columns;
  const std::size_t north = south + static_cast<std::size_t>(columns);
  const Renderer::CloudCell& a = grid[south + c0];
  const Renderer::CloudCell& b = grid[south + c1];
  const Renderer::CloudCell& c = grid[north + c0];
  const Renderer::CloudCell& e = grid[north + c1];
  const auto blend = [&](double Renderer::CloudCell::*field) {
    return lerp(lerp(a.*field, b.*field, fx), lerp(c.*field, e.*field, fx), fy);
  };
  const auto blendFloat = [&](float Renderer::CloudCell::*field) {
    return lerpFloat(lerpFloat(a.*field, b.*field, fx), lerpFloat(c.*field, e.*field, fx), fy);
  };
  Renderer::CloudCell cell;
  cell.coverage = blend(&Renderer::CloudCell::coverage);
  cell.convection = blend(&Renderer::CloudCell::convection);
  cell.cirrusAmount = blend(&Renderer::CloudCell::cirrusAmount);
  cell.topRelief = blend(&Renderer::CloudCell::topRelief);
  cell.stormTop = blendFloat(&Renderer::CloudCell::stormTop);
  cell.stormTopSpread = blendFloat(&Renderer::CloudCell::stormTopSpread);
  return cell;
}

// The floor avoids division by zero: a zero vector stays zero, which interpolate would read as
// longitude 0 on the equator.
V unit(V d) { return d / std::max(length(d), 1e-12); }

}  // namespace

int weatherGridColumns(double radiusPixels, double quality) {
  // A radius of 300.2 pixels gives 2402 columns at quality 1 and 1201 at quality 0.
  const double wanted = std::ceil(radiusPixels * (quality == 0 ? 4 : 8));
  const int columns = static_cast<int>(std::min(wanted, 4096.0));
  return columns < 129 ? 128 : columns;
}

Renderer::CloudCell lookupWeather(const std::vector<Renderer::CloudCell>& grid, int columns,
                                  int rows, V d) {
  return interpolate(grid, columns, rows, unit(d));
}

// Reads through a plain pointer taken at construction, so the renderer's grid must be in place by
// then and stay alive. The call changes last_ and cell_, so threads must not share one object.
Renderer::CloudCell WeatherLookup::operator()(V d) {
  if (!grid_) return {};
  const V n = unit(d);
  // last_ starts as NaN, which compares unequal to everything, so the first call always
  // interpolates.
  if (!(n == last_)) {
    last_ = n;
    cell_ = interpolate(*grid_, columns_, rows_, n);
  }
  return cell_;
}

// Forms the per-render terms anew for a single point; for many points, keep one WeatherFields as
// buildWeatherGrid does.
Renderer::CloudCell Renderer::cloudFields(V p) const { return WeatherFields(*this).at(p); }

// Any setting that comes to affect the grid must be added here, or a cached grid made with another
// value would be returned. The last two arguments are free for the caller; the grid passes its
// column count and 0.
std::array<double, 15> Renderer::cloudKey(double a1, double a2) const {
  const Settings& s = settings;
  // Reduced as in WeatherFields, so 0.25 and 1.25 cycles share one key.
  const double phase = std::remainder(s.cloudEvolutionSpeed * frame.seconds + s.cloudEvolution, 1);
  return {s.seed,
          s.clouds,
          s.cloudScale,
          s.cloudHeight,
          s.cloudStructure,
          s.cirrus,
          s.cloudBillowing,
          s.cloudErosion,
          s.cloudCells,
          phase,
          footprint,
          a1,
          a2,
          s.quality,
          s.cloudProfile};
}

void Renderer::prepareWeatherGrid() {
  const Settings& s = settings;
  // Written as a negation so that NaN is turned away too. cloudCellGrid is left untouched on this
  // path.
  if (!(s.clouds > 0) || s.kind == 1) return;
  const int columns = weatherGridColumns(radiusPixels, s.quality);
  // Set before the cache is tried, because look-ups need the dimensions on a hit as well and
  // buildWeatherGrid reads them on a miss. 128 columns give 65 rows, the same 2.8125 degree step
  // both ways.
  cellColumns = columns;
  cellRows = columns / 2 + 1;

  using Cache = MapCache<15, std::shared_ptr<const std::vector<CloudCell>>>;
  // Static, so renderers in the process share it; a grid may therefore be in use by several at
  // once.
  static Cache cache(Cache::Limits{.capacity = 2, .byteBudget = gridBudget});
  const Cache::Key key = cloudKey(columns, 0);
  if (auto hit = cache.find(key)) {
    cloudCellGrid = std::move(*hit);
    return;
  }
  cloudCellGrid = buildWeatherGrid();
  // Reached only when the build has returned, so a build that throws leaves nothing in the cache.
  cache.insert(key, cloudCellGrid, cloudCellGrid->size() * sizeof(CloudCell));
}

// The grid is filled and spread while still private to this call, then
// handed out as immutable: no later step can change a grid that a cache and
// other renders share.
std::shared_ptr<const std::vector<Renderer::CloudCell>> Renderer::buildWeatherGrid() const {
  const int columns = cellColumns;
  const int rows = cellRows;
  auto grid = std::make_shared<std::vector<CloudCell>>(static_cast<std::size_t>(columns) * rows);
  // One object serves the worker threads: at() is const and keeps its working values local.
  const WeatherFields fields(*this);
  const GridDirections directions(columns, rows);
  foundation::boundedParallel(
      static_cast<std::uint64_t>(rows), 4, progress,
      [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& stop) {
        std::vector<V> row(static_cast<std::size_t>(columns));
        for (std::uint64_t i = begin; i < end; ++i) {
          if (stop) return;
          const int r = static_cast<int>(i);
          directions.row(r, row);
          // Each row belongs to one range, so the threads write disjoint cells and need no lock.
          CloudCell* out = grid->data() + static_cast<std::size_t>(r) * columns;
          for (int c = 0; c < columns; ++c) out[c] = fields.at(row[c]);
        }
      });

  // Must wait for the whole grid, since a storm top reads cells in neighbouring rows. Profile 1 is
  // the one for which at() computes stormTop.
  if (settings.cloudProfile == 1 && settings.cloudBillowing > 0) {
    const std::vector<float> spread =
        spreadStormTops(*grid, columns, rows, settings.cloudStructure, progress);
    for (std::size_t i = 0; i < spread.size(); ++i) (*grid)[i].stormTopSpread = spread[i];
  }
  return grid;
}

// Without a grid the answer is a default cell, so callers need no check of their own.
Renderer::CloudCell Renderer::cloudLookup(V d) const {
  if (!cloudCellGrid) return {};
  return lookupWeather(*cloudCellGrid, cellColumns, cellRows, d);
}

// Interpolates a whole cell for one value; a caller that also wants cirrus does half the work with
// a single cloudLookup.
double Renderer::cloudDensity(V d) const { return cloudLookup(d).coverage; }

double Renderer::cirrusDensity(V d) const { return cloudLookup(d).cirrusAmount; }

}  // namespace planets
