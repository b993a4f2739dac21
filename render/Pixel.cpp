/*
 * Produces one finished output pixel: light and coverage are gathered from sample() over the
 * pixel's square, then graded, exposed, veiled by sky light and scaled by opacity. Renderer::pixel
 * first drops squares that nothing reaches, then lists the outlines crossing the rest; that list
 * decides between a plain grid and strips cut along the outlines. In both branches the weights add
 * up to 1, the pixel's area, so the sums are averages. Tests against bodies and ring use planet
 * radii about the planet's centre, while the integration uses output pixels. daylightLayer applies
 * the same veil to a pixel passed in.
 */
#include "render/Pixel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "render/Renderer.h"
#include "render/surface/ColorAdjust.h"

namespace planets {
namespace {

struct Rgba {
  double r, g, b, a;
};

double luminance(double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }

// Opacity becomes the pixel's share of the combined pixel and sky luminance, and sky colour is
// added in that proportion. With haze 0, alpha 1 and both luminances 0.5, c is 0.5 / (0.5 + 0.5) =
// 0.5, giving the full pixel colour plus half the sky at alpha 0.5. The weight then mixes this
// with the merely gained pixel, so weight 0 leaves alpha as it was.
Rgba veil(Pixel p, double weight, double haze, V sky, double gain) {
  const double t = std::exp(-3 * haze);
  double ls = luminance(sky.x, sky.y, sky.z);
  // The negated test also replaces a NaN, and the floor keeps the divisor of c above zero when
  // pixel and sky are both black.
  if (!(ls > 0.02)) ls = 0.02;
  double lp = luminance(p.r, p.g, p.b);
  if (!(lp > 0)) lp = 0;
  const double c = p.a * lp * t / (ls + lp * t);
  Rgba veiled{0, 0, 0, 0};
  if (c != 0) veiled = {t * gain * p.r + c * sky.x, t * gain * p.g + c * sky.y,
                        t * gain * p.b + c * sky.z, c};
  const double keep = 1 - weight;
  return {keep * (gain * p.r) + weight * veiled.r, keep * (gain * p.g) + weight * veiled.g,
          keep * (gain * p.b) + weight * veiled.b, keep * p.a + weight * veiled.a};
}

}  // namespace

// The gain is a plain multiplier here, not a number of stops, and neither the colour grade nor the
// opacity setting is applied.
Pixel daylightLayer(Pixel pixel, double weight, double haze, V skyColor, double gain) {
  const Rgba v = veil(pixel, weight, haze, skyColor, gain);
  return {static_cast<float>(v.r), static_cast<float>(v.g), static_cast<float>(v.b),
          static_cast<float>(v.a)};
}

// The output pixel whose lower-left corner is (x, y): pixels without an edge
// average a regular grid of samples; pixels crossed by a silhouette are cut
// into strips and cells along it and integrated with Gauss-Legendre nodes, so
// the hard outline is resolved at a modest sample count.
Pixel Renderer::pixel(double x, double y) const {
  // An outline p = shear q +- aspect sqrt(1 - q^2) with p = (X - cx)/hx and
  // q = (Y - cy)/hy, in output pixels.
  struct Ellipse {
    // Centre and half extents are in output pixels; shear and aspect are ratios, 0 and 1 for an
    // upright disc.
    double cx, cy, hx, hy, shear, aspect;
  };
  // Gauss-Legendre nodes on [-1, 1]. Each weight set sums to 2, so multiplying by a cell's
  // half-width yields its full width.
  static constexpr std::array<double, 8> gx{
      -0.9602898564975363, -0.7966664774136267, -0.525532409916329, -0.1834346424956498,
      0.1834346424956498,  0.525532409916329,   0.7966664774136267, 0.9602898564975363};
  static constexpr std::array<double, 8> gw{
      0.1012285362903763, 0.2223810344533745, 0.3137066458778873, 0.362683783378362,
      0.362683783378362,  0.3137066458778873, 0.2223810344533745, 0.1012285362903763};
  static constexpr std::array<double, 4> gy{-0.8611363115940526, -0.3399810435848563,
                                            0.3399810435848563, 0.8611363115940526};
  static constexpr std::array<double, 4> wy{0.3478548451374539, 0.6521451548625461,
                                            0.6521451548625461, 0.3478548451374539};
  static constexpr std::array<double, 2> twoNodes{-0.5773502691896258, 0.5773502691896258};
  static constexpr std::array<double, 2> twoWeights{1, 1};

  const Settings& s = settings;
  const Frame& f = frame;
  const double centreX = (s.centerX * f.width + f.originX) * f.renderScaleX / f.pixelAspect;
  const double centreY = (s.centerY * f.height + f.originY) * f.renderScaleY;
  const double rx = radiusPixels * f.renderScaleX / f.pixelAspect;
  const double ry = radiusPixels * f.renderScaleY;
  // The pixel centre in planet radii; hx and hy are half a pixel in the same unit.
  const double u = (x + 0.5 - centreX) / rx;
  const double v = (y + 0.5 - centreY) / ry;
  const double hx = 0.5 / rx;
  const double hy = 0.5 / ry;
  // Offset from the planet's centre to the nearest point of the pixel on each axis, 0 where the
  // pixel straddles that axis.
  const double ex = std::max(std::fabs(u) - hx, 0.0);
  const double ey = std::max(std::fabs(v) - hy, 0.0);

  const auto moonReaches = [&](int k) {
    const V c = moons[k].centre;
    const double dx = std::max(std::fabs(u - c.x) - hx, 0.0);
    const double dy = std::max(std::fabs(v - c.y) - hy, 0.0);
    return dx * dx + dy * dy <= moons[k].radius * moons[k].radius;
  };

  // Nothing to see: outside the ring's box, the shell and every moon.
  const V n = ringNormal;
  // A ring seen almost edge-on is left out, which also keeps the later divisions by n.z finite.
  const bool ringBox = !ringLight.empty() && std::fabs(n.z) > 1e-10 &&
                       ex <= s.ringOuter * ringSpanX && ey <= s.ringOuter * ringSpanY;
  bool visible = ringBox || ex * ex + ey * ey <= shellRadius * shellRadius;
  for (int k = 0; k < activeMoons && !visible; ++k) visible = moonReaches(k);
  if (!visible) return {};

  // Silhouettes crossing the pixel: the planet's limb, the moons', then the
  // ring's borders.
  std::vector<Ellipse> edges;
  // Scales the pixel so that the disc is the unit circle: the outline crosses if the nearest point
  // is inside and the farthest corner outside. For a radius of 100 pixels, a pixel spanning 99.5
  // to 100.5 along x and 0 to 1 along y has nearest 0.995 and farthest just over 1.005, so it
  // counts. A disc smaller than the pixel passes too.
  const auto discTest = [&](double a, double b, double radius) {
    const Ellipse e{(a * radiusPixels + s.centerX * f.width + f.originX) * f.renderScaleX /
                        f.pixelAspect,
                    (b * radiusPixels + s.centerY * f.height + f.originY) * f.renderScaleY,
                    radius * rx, radius * ry, 0, 1};
    const double x0 = (x - e.cx) / e.hx, x1 = (x + 1 - e.cx) / e.hx;
    const double y0 = (y - e.cy) / e.hy, y1 = (y + 1 - e.cy) / e.hy;
    const double nearX = std::max({x0, -x1, 0.0}), nearY = std::max({y0, -y1, 0.0});
    const double farX = std::max(std::fabs(x0), std::fabs(x1));
    const double farY = std::max(std::fabs(y0), std::fabs(y1));
    if (nearX * nearX + nearY * nearY < 1 && farX * farX + farY * farY > 1) edges.push_back(e);
  };
  discTest(0, 0, 1);

  const int quality = static_cast<int>(s.quality);
  // A moon's limb is left out where a body wholly in front of it covers the
  // moon's disc or the whole pixel: the limb cannot show there.
  const auto pixelInside = [&](double a, double b, double radius) {
    const double du = std::fabs(u - a) + hx, dv = std::fabs(v - b) + hy;
    return du * du + dv * dv < radius * radius;
  };
  for (int k = 0; k < activeMoons; ++k) {
    const V c = moons[k].centre;
    const double radius = moons[k].radius;
    // The limb lies at the depth of the moon's centre, and the planet's visible half at z >= 0, so
    // c.z < 0 is enough to put the limb behind it.
    bool hidden = c.z < 0 && (std::sqrt(c.x * c.x + c.y * c.y) + radius < 1 || pixelInside(0, 0, 1));
    for (int j = 0; j < activeMoons && !hidden; ++j) {
      const V cj = moons[j].centre;
      const double rj = moons[j].radius;
      // Only a moon whose farthest point is nearer to the viewer than this moon's nearest point
      // may hide it.
      if (j == k || !(cj.z - rj > c.z + radius)) continue;
      const double dx = c.x - cj.x, dy = c.y - cj.y;
      hidden = rj > std::sqrt(dx * dx + dy * dy) + radius || pixelInside(cj.x, cj.y, rj);
    }
    if (!hidden) discTest(c.x, c.y, radius);
  }
  bool nearRing = false;  // set where the ring edges are examined
  if (ringBox) {
    // Where the ring crosses the ray through the pixel centre.
    const double zc = -(n.x * u + n.y * v) / n.z;
    // The coarse samplings leave out a ring hidden behind the disc over the
    // whole pixel.
    const double cornerU = std::fabs(u) + hx, cornerV = std::fabs(v) + hy;
    // The last term is the most the ring plane's depth can rise within the pixel, so the whole
    // patch must lie behind the planet's centre plane, not just its middle.
    const bool hidden = (quality == 0 || balancedGas) &&
                        cornerU * cornerU + cornerV * cornerV < 1 &&
                        zc + (std::fabs(n.x) * hx + std::fabs(n.y) * hy) / std::fabs(n.z) <= 0;
    if (!hidden) {
      // Distance from the planet's centre within the ring plane, directly comparable with the
      // ring's radii.
      const double rho = std::hypot(std::hypot(u, v), zc);
      nearRing = rho + ringFootprint > s.ringInner && rho - ringFootprint < s.ringOuter;
      const auto ringEdge = [&](double R) {
        if (std::fabs(rho - R) > ringFootprint || ringSpanX * R < ex || ringSpanY * R < ey) return;
        edges.push_back({centreX, centreY, ringSpanX * R * rx, ringSpanY * R * ry, ringShear,
                         ringAspect});
      };
      ringEdge(s.ringInner);
      ringEdge(s.ringOuter);
      // The gap's centre and width are fractions of the ring's span. With radii 1.5 to 2.5, gap
      // 0.6 and width 0.2, the borders fall at 2.0 and 2.2. A border at or beyond either end of
      // the span is no separate edge.
      if (s.ringGapWidth > 0) {
        const double span = s.ringOuter - s.ringInner;
        const double g1 = s.ringGap - s.ringGapWidth / 2;
        if (0 < g1 && g1 < 1) ringEdge(s.ringInner + g1 * span);
        const double g2 = s.ringGap + s.ringGapWidth / 2;
        if (0 < g2 && g2 < 1) ringEdge(s.ringInner + g2 * span);
      }
    }
  }

  double r = 0, g = 0, b = 0, a = 0;
  const auto accumulate = [&](Pixel p, double w) {
    r += w * p.r;
    g += w * p.g;
    b += w * p.b;
    a += w * p.a;
  };

  if (edges.empty()) {
    int grid = quality == 0 ? 1 : quality == 1 ? 4 : 8;
    // Four samples replace the usual grid only where the pixel, widened by one pixel on every
    // side, stays inside the planet's disc and touches neither moon nor ring.
    if (balancedGas && !nearRing) {
      const double bu = std::fabs(u) + 1.5 / rx, bv = std::fabs(v) + 1.5 / ry;
      bool moonFree = true;
      for (int k = 0; k < activeMoons && moonFree; ++k) moonFree = !moonReaches(k);
      if (bu * bu + bv * bv < 1 && moonFree) grid = 2;
    }
    const double step = 1.0 / grid;
    const double w = 1.0 / (grid * grid);
    for (int j = 0; j < grid; ++j) {
      for (int k = 0; k < grid; ++k) {
        accumulate(sample(x + (k + 0.5) / grid, y + (j + 0.5) / grid, step, step), w);
      }
    }
  } else {
    // Each cell takes 4 by 2 nodes at quality 0, 8 by 4 at quality 1 and 8 by 8 above.
    const double* xNodes = quality == 0 ? gy.data() : gx.data();
    const double* xWeights = quality == 0 ? wy.data() : gw.data();
    const int xCount = quality == 0 ? 4 : 8;
    const double* yNodes = quality == 0 ? twoNodes.data() : quality == 1 ? gy.data() : gx.data();
    const double* yWeights =
        quality == 0 ? twoWeights.data() : quality == 1 ? wy.data() : gw.data();
    const int yCount = quality == 0 ? 2 : quality == 1 ? 4 : 8;

    // Strips end at an outline's leftmost and rightmost points and where it crosses the pixel's
    // top or bottom. Within a strip the same outlines therefore cross every column, and the
    // integrand has no jump or kink from them there.
    std::vector<double> xBreaks{x, x + 1};
    const auto addX = [&](double value) {
      if (value > x && value < x + 1) xBreaks.push_back(value);
    };
    for (const Ellipse& e : edges) {
      addX(e.cx - e.hx);
      addX(e.cx + e.hx);
      for (const double side : {y, y + 1}) {
        const double q = (side - e.cy) / e.hy;
        if (std::fabs(q) < 1) {
          // For a circle of radius 10 about the origin, the side at 6 gives q = 0.6 and root 0.8,
          // hence breaks at -8 and 8.
          const double root = e.aspect * std::sqrt(1 - q * q);
          addX(e.cx + e.hx * (e.shear * q + root));
          addX(e.cx + e.hx * (e.shear * q - root));
        }
      }
    }
    std::sort(xBreaks.begin(), xBreaks.end());

    std::vector<double> yBreaks;
    for (std::size_t i = 0; i + 1 < xBreaks.size(); ++i) {
      const double hw = (xBreaks[i + 1] - xBreaks[i]) / 2;
      // Coinciding breaks leave empty strips, which would cost samples of zero weight.
      if (!(hw > 0)) continue;
      const double m = (xBreaks[i] + xBreaks[i + 1]) / 2;
      for (int jx = 0; jx < xCount; ++jx) {
        const double X = m + xNodes[jx] * hw;
        yBreaks.assign({y, y + 1});
        for (const Ellipse& e : edges) {
          const double p = (X - e.cx) / e.hx;
          if (std::fabs(p) < 1) {
            // The same shear and aspect serve with the axes swapped, because an ellipse scaled by
            // its half extents is symmetric in p and q.
            const double root = e.aspect * std::sqrt(1 - p * p);
            for (const double Y : {e.cy + e.hy * (e.shear * p + root),
                                   e.cy + e.hy * (e.shear * p - root)}) {
              if (Y > y && Y < y + 1) yBreaks.push_back(Y);
            }
          }
        }
        std::sort(yBreaks.begin(), yBreaks.end());
        for (std::size_t c = 0; c + 1 < yBreaks.size(); ++c) {
          const double hh = (yBreaks[c + 1] - yBreaks[c]) / 2;
          if (!(hh > 0)) continue;
          const double my = (yBreaks[c] + yBreaks[c + 1]) / 2;
          for (int jy = 0; jy < yCount; ++jy) {
            // The two extents handed to sample() multiply to the sample's weight, just as step
            // times step does in the grid.
            accumulate(sample(X, my + yNodes[jy] * hh, hw * xWeights[jx], hh * yWeights[jy]),
                       xWeights[jx] * hw * yWeights[jy] * hh);
          }
        }
      }
    }
  }

  // Finish: the rendered-colour grade, exposure, the daylight veil, opacity.
  Pixel graded{static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
               static_cast<float>(a)};
  const V rgb = adjustRenderedColor({graded.r, graded.g, graded.b}, s.renderSaturation,
                                    s.renderVibrance, static_cast<int>(s.renderGamut));
  graded.r = static_cast<float>(rgb.x);
  graded.g = static_cast<float>(rgb.y);
  graded.b = static_cast<float>(rgb.z);

  // Exposure counts in stops, so +1 doubles the light; it follows the grade, which sees the
  // unexposed colour.
  const double gain = std::exp2(s.exposure);
  const double weight = s.scene == 1 ? 1 : s.scene == 2 ? 0.45 : 0;
  Rgba out{gain * graded.r, gain * graded.g, gain * graded.b, graded.a};
  // Light with zero alpha skips the veil, which would scale it by 1 - weight and remove it
  // entirely at weight 1.
  if (weight > 0 && graded.a > 0) {
    out = veil(graded, weight, s.haze, {s.skyColor[0], s.skyColor[1], s.skyColor[2]}, gain);
  }
  // Opacity scales all four channels alike, so the ratio of colour to alpha is kept.
  return {static_cast<float>(out.r * s.opacity), static_cast<float>(out.g * s.opacity),
          static_cast<float>(out.b * s.opacity), static_cast<float>(out.a * s.opacity)};
}

}  // namespace planets
