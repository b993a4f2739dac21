#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "foundation/BoundedParallel.h"
#include "render/Rings.h"
#include "tests/support/TestWorlds.h"

namespace planets {
namespace {

using test_support::bareWorld;
using test_support::frameOfSize;
using test_support::makeRenderer;
using test_support::noProgress;
using RingLight = Renderer::RingLight;

constexpr Frame ringFrame = frameOfSize(128, 96);

// A bare world of 20 pixels radius in ringFrame with the default ring,
// inclined and turned, lit from the upper right.
Settings ringedWorld() {
  Settings s = bareWorld();
  s.radius = 20.0 / 96;
  s.rings = 1;
  s.ringFollow = 0;
  s.ringPitch = 28;
  s.ringRoll = -20;
  s.phase = 60;
  s.lightAngle = 40;
  s.opacity = 1;
  return s;
}

std::vector<Pixel> renderFrame(const Settings& s, const Frame& frame, int x0, int y0, int width,
                               int height) {
  std::vector<Pixel> out(static_cast<std::size_t>(width) * height);
  render(s, frame, x0, y0, width, height, out.data(), noProgress());
  return out;
}

std::vector<Pixel> renderWhole(const Settings& s) {
  return renderFrame(s, ringFrame, 0, 0, 128, 96);
}

bool sameBits(const std::vector<Pixel>& a, const std::vector<Pixel>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    for (const auto& [x, y] : {std::pair{a[k].r, b[k].r}, std::pair{a[k].g, b[k].g},
                              std::pair{a[k].b, b[k].b}, std::pair{a[k].a, b[k].a}}) {
      if (std::bit_cast<std::uint32_t>(x) != std::bit_cast<std::uint32_t>(y)) return false;
    }
  }
  return true;
}

bool allFinite(const RingLight& r) {
  for (const double v : {r.direct.x, r.direct.y, r.direct.z, r.ambientLight.x, r.ambientLight.y,
                         r.ambientLight.z, r.alpha, r.sunOpacity}) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

void expectNear(const RingLight& a, const RingLight& b, double tolerance, const char* what) {
  EXPECT_NEAR(a.direct.x, b.direct.x, tolerance) << what;
  EXPECT_NEAR(a.direct.y, b.direct.y, tolerance) << what;
  EXPECT_NEAR(a.direct.z, b.direct.z, tolerance) << what;
  EXPECT_NEAR(a.ambientLight.x, b.ambientLight.x, tolerance) << what;
  EXPECT_NEAR(a.ambientLight.y, b.ambientLight.y, tolerance) << what;
  EXPECT_NEAR(a.ambientLight.z, b.ambientLight.z, tolerance) << what;
  EXPECT_NEAR(a.alpha, b.alpha, tolerance) << what;
  EXPECT_NEAR(a.sunOpacity, b.sunOpacity, tolerance) << what;
}

TEST(RingTables, LevelChainAndRunningIntegral) {
  for (const double structure : {0.0, 1.0}) {
    Settings s = ringedWorld();
    s.ringStructure = structure;
    const auto r = makeRenderer(s, ringFrame);
    ASSERT_EQ(r->ringLight.size(), 8193u);
    ASSERT_EQ(r->ringLightIntegral.size(), 8193u);

    std::vector<std::size_t> sizes;
    for (const auto& level : r->ringDepthLevels) sizes.push_back(level.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{8193, 4097, 2049, 1025, 513, 257, 129, 65, 33, 17}));

    const RingLight& first = r->ringLightIntegral.front();
    EXPECT_TRUE(first.direct == V{} && first.ambientLight == V{} && first.alpha == 0 &&
                first.sunOpacity == 0);
    // The trapezoid sum over all samples, formed independently.
    double alpha = 0, sunOpacity = 0, red = 0;
    for (std::size_t i = 1; i < r->ringLight.size(); ++i) {
      alpha += 0.5 * (r->ringLight[i].alpha + r->ringLight[i - 1].alpha);
      sunOpacity += 0.5 * (r->ringLight[i].sunOpacity + r->ringLight[i - 1].sunOpacity);
      red += 0.5 * (r->ringLight[i].direct.x + r->ringLight[i - 1].direct.x);
    }
    const RingLight& last = r->ringLightIntegral.back();
    EXPECT_NEAR(last.alpha, alpha, 1e-9 * alpha);
    EXPECT_NEAR(last.sunOpacity, sunOpacity, 1e-9 * sunOpacity);
    EXPECT_NEAR(last.direct.x, red, 1e-9 * red);
    EXPECT_GT(alpha, 100) << "a ring of optical depth 0.8 is mostly opaque";

    for (const RingLight& record : r->ringLight) {
      ASSERT_TRUE(allFinite(record));
      EXPECT_GE(record.alpha, 0);
      EXPECT_LE(record.alpha, 1);
      EXPECT_GE(record.sunOpacity, 0);
      EXPECT_LE(record.sunOpacity, 1);
    }
  }
}

TEST(RingTables, SameSettingsSameTables) {
  const auto a = makeRenderer(ringedWorld(), ringFrame);
  Settings later = ringedWorld();
  later.seed += 0.75;  // the fraction of a seed changes nothing
  const auto b = makeRenderer(later, frameOfSize(128, 96));
  EXPECT_EQ(a->ringDepthLevels, b->ringDepthLevels);
  for (std::size_t i = 0; i < a->ringLight.size(); ++i) {
    ASSERT_EQ(std::bit_cast<std::uint64_t>(a->ringLight[i].alpha),
              std::bit_cast<std::uint64_t>(b->ringLight[i].alpha));
  }
}

// The pass runs only for a ring that is on, has depth and has a width; the
// Saturn profile follows its gap position.
TEST(RingTables, EntryConditionAndProfile) {
  struct Case {
    const char* name;
    double rings, opacity, inner, outer;
    bool built;
  };
  for (const Case& c : {Case{"on", 1, 0.8, 1.3, 2.25, true}, Case{"off", 0, 0.8, 1.3, 2.25, false},
                        Case{"no depth", 1, 0, 1.3, 2.25, false},
                        Case{"equal radii", 1, 0.8, 2, 2, false},
                        Case{"crossing radii", 1, 0.8, 3, 2, false}}) {
    Settings s = ringedWorld();
    s.rings = c.rings;
    s.ringOpacity = c.opacity;
    s.ringInner = c.inner;
    s.ringOuter = c.outer;
    const auto r = makeRenderer(s, ringFrame);
    EXPECT_EQ(!r->ringLight.empty(), c.built) << c.name;
    EXPECT_EQ(!r->ringDepthLevels.empty(), c.built) << c.name;
    if (!c.built) {
      EXPECT_EQ(r->ringSpanX, 0) << c.name;
      EXPECT_EQ(r->ringAspect, 1) << c.name;
      EXPECT_EQ(r->filteredRing(2, 0.1).alpha, 0) << c.name;
      EXPECT_EQ(r->ringDensity(1.8, 0), 0) << c.name;
      EXPECT_EQ(r->ringShadow(V{0.3, -0.2, 0.9}), 1) << c.name;
      EXPECT_EQ(r->ringShadow(V{0.3, -0.2, 0.9}, normalize(V{1, 2, 1})), 1) << c.name;
    }
  }

  // "Saturn C, B and A rings": the faint inner ring, the dense middle ring,
  // the division at the gap position, the outer ring.
  Settings s = ringedWorld();
  s.ringStructure = 1;
  s.ringGap = 0.7;
  s.ringGapWidth = 0.05;
  const auto r = makeRenderer(s, ringFrame);
  const auto depthAt = [&](double u) {
    double sum = 0;
    const int from = static_cast<int>(u * 8192) - 40;
    for (int i = from; i <= from + 80; ++i) sum += r->ringDepthLevels[0][i];
    return sum / 81;
  };
  const double inner = depthAt(0.12), middle = depthAt(0.55), division = depthAt(0.7),
               outer = depthAt(0.85);
  EXPECT_LT(inner, 0.5 * middle);
  EXPECT_LT(outer, middle);
  EXPECT_LT(division, 0.2 * outer);
  // Inside 0.4 gap widths of the gap centre nothing is left.
  EXPECT_EQ(r->ringDepthLevels[0][static_cast<int>(0.7 * 8192)], 0);
}

// Edge on, the viewer sees no ring, but its shadow stays.
TEST(RingTables, EdgeOnRingKeepsItsShadow) {
  Settings s = ringedWorld();
  s.ringPitch = 0;
  s.ringRoll = 0;
  s.phase = 20;
  s.lightAngle = 90;
  const auto r = makeRenderer(s, ringFrame);
  ASSERT_EQ(r->ringNormal.z, 0);
  EXPECT_EQ(r->ringShear, 0);
  EXPECT_EQ(r->ringAspect, 1);
  EXPECT_EQ(r->ringFootprint, 0);
  double sunOpacity = 0;
  for (const RingLight& record : r->ringLight) {
    ASSERT_EQ(record.alpha, 0);
    ASSERT_TRUE(record.direct == V{});
    sunOpacity = std::max(sunOpacity, record.sunOpacity);
  }
  EXPECT_GT(sunOpacity, 0.5);

  const std::vector<Pixel> image = renderWhole(s);
  double darkest = 1;
  for (const Pixel& p : image) {
    ASSERT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b) &&
                std::isfinite(p.a));
  }
  // The equatorial plane's shadow falls south of the equator, sun above it.
  for (double y = -0.99; y < 0; y += 0.01) {
    darkest = std::min(darkest, r->ringShadow(V{0, y, std::sqrt(1 - y * y)}));
  }
  EXPECT_LT(darkest, 0.5);
}

TEST(RingFilter, ConstantProfileAndVanishingWidth) {
  const auto r = makeRenderer(ringedWorld(), ringFrame);
  const double inner = r->settings.ringInner, outer = r->settings.ringOuter;
  const double du = (outer - inner) / 8192;

  // A narrow box converges on the point sample.
  for (const double rho : {1.31, 1.5, 1.77777, 2.2}) {
    const RingLight point = r->filteredRing(rho, 0);
    expectNear(r->filteredRing(rho, 2e-4 * du), point, 1e-6, "narrow box");
    expectNear(r->filteredRing(rho, 1e-5 * du), point, 0, "below the box threshold");
  }

  // A constant profile comes back unchanged from any box inside the ring.
  Renderer& table = *r;
  const RingLight constant{{0.25, 0.5, 0.125}, {0.0625, 0.03125, 0.5}, 0.75, 0.375};
  for (std::size_t i = 0; i < table.ringLight.size(); ++i) {
    table.ringLight[i] = constant;
    table.ringLightIntegral[i] = {constant.direct * double(i), constant.ambientLight * double(i),
                                  constant.alpha * double(i), constant.sunOpacity * double(i)};
  }
  for (const double width : {1e-3, 0.05, 0.4, 0.9}) {
    expectNear(table.filteredRing(1.8, width), constant, 1e-12, "box of a constant");
  }
  // Half the window beyond the outer edge averages in empty space; a window
  // wholly outside is empty.
  const RingLight half = table.filteredRing(outer, 0.2);
  EXPECT_NEAR(half.alpha, 0.375, 1e-12);
  EXPECT_NEAR(half.sunOpacity, 0.1875, 1e-12);
  EXPECT_EQ(table.filteredRing(outer + 0.3, 0.2).alpha, 0);
  // A NaN radius lands on the table instead of past it.
  EXPECT_TRUE(allFinite(table.filteredRing(std::numeric_limits<double>::quiet_NaN(), 0)));
}

TEST(RingFilter, DensityLookup) {
  const auto r = makeRenderer(ringedWorld(), ringFrame);
  const double inner = r->settings.ringInner, outer = r->settings.ringOuter;
  EXPECT_EQ(r->ringDensity(inner, 0), 0);
  EXPECT_EQ(r->ringDensity(outer, 0), 0);
  EXPECT_EQ(r->ringDensity(0.5 * (inner + outer), 0) > 0, true);
  // A footprint finer than a sample reads level 0 exactly.
  const double u = 0.4321;
  const double t = u * 8192;
  const int k = static_cast<int>(t);
  const double f = t - k;
  const auto& level = r->ringDepthLevels[0];
  EXPECT_NEAR(r->ringDensity(inner + u * (outer - inner), 1e-9),
              (1 - f) * level[k] + f * level[k + 1], 1e-12);
  // A footprint wider than the ring reads the coarsest level: a smooth mean.
  const double coarse = r->ringDensity(inner + u * (outer - inner), 10);
  EXPECT_GT(coarse, 0.05);
  EXPECT_LT(coarse, 3);
}

TEST(RingSingleScatter, FiniteNonNegativeAndContinuous) {
  for (const bool sameSide : {true, false}) {
    for (const double tau : {1e-6, 0.01, 0.3, 1.0, 3.0, 10.0}) {
      for (const double muView : {1e-320, 1e-12, 0.01, 0.2, 0.5, 0.9, 1.0}) {
        for (const double muSun : {1e-320, 1e-8, 0.05, 0.3, 0.7, 1.0}) {
          const double v = ringSingleScatter(tau, muView, muSun, sameSide);
          ASSERT_TRUE(std::isfinite(v) && v >= 0)
              << tau << " " << muView << " " << muSun << " " << sameSide << ": " << v;
        }
      }
    }
  }
  for (const double bad : {0.0, -0.5}) {
    EXPECT_EQ(ringSingleScatter(bad, 0.5, 0.5, false), 0);
    EXPECT_EQ(ringSingleScatter(0.5, bad, 0.5, true), 0);
    EXPECT_EQ(ringSingleScatter(0.5, 0.5, bad, false), 0);
  }
  // Across the switch to the series at |f| = 1e-5 (f = tau/muView - tau/muSun).
  const double tau = 0.4, muView = 0.5;
  for (const double f : {1e-5, -1e-5}) {
    const double muBelow = tau / (tau / muView - f * (1 - 1e-9));
    const double muAbove = tau / (tau / muView - f * (1 + 1e-9));
    const double below = ringSingleScatter(tau, muView, muBelow, false);
    const double above = ringSingleScatter(tau, muView, muAbove, false);
    EXPECT_NEAR(below, above, 1e-10 * below) << f;
  }
  // Equal cosines take the series: a e^-a.
  EXPECT_DOUBLE_EQ(ringSingleScatter(0.4, 0.5, 0.5, false), 0.8 * std::exp(-0.8));
}

TEST(RingShadow, LetsLightPass) {
  // Without rings, with the sun in the ring plane, and where the sun ray
  // meets the plane behind the point.
  Settings off = ringedWorld();
  off.rings = 0;
  EXPECT_EQ(makeRenderer(off, ringFrame)->ringShadow(V{0, -0.5, 0.8}), 1);

  Settings inPlane = ringedWorld();
  inPlane.ringFollow = 0;
  inPlane.ringPitch = 90;  // normal towards the viewer
  inPlane.phase = 90;      // sun in the image plane
  const auto flat = makeRenderer(inPlane, ringFrame);
  ASSERT_EQ(flat->ringNormal.z, 1);
  for (const V p : {V{0.5, 0.5, 0.7}, V{1.5, 0, 0}, V{0, -1.8, 0.01}}) {
    EXPECT_EQ(flat->ringShadow(p), 1);
  }

  const auto r = makeRenderer(ringedWorld(), ringFrame);
  const V N = r->ringNormal;
  const V L = r->sunDirection;
  // A point on the ring's sunlit side looks away from the plane.
  const V sunSide = 1.6 * normalize(cross(N, V{0, 0, 1})) + 0.3 * (dot(N, L) > 0 ? N : -N);
  EXPECT_EQ(r->ringShadow(sunSide), 1);
}

// Inside the shadow band the ground darkens by the ring's sun opacity where
// the sun ray crosses the ring: nearly black under the dense ring, lit in the
// gap and beyond the edges.
TEST(RingShadow, DarkensTheGroundByTheSunOpacity) {
  // A fine footprint, so that the sun's disc sets most of the filter.
  const Frame large = frameOfSize(1000, 1000);
  Settings s = ringedWorld();
  s.radius = 2;
  s.ambient = 0;
  s.sea = 0;  // dry land: the glint's own ring transmittance stays out
  s.sunDiameter = 0.05;
  s.ringPitch = 20;
  s.ringRoll = 0;
  s.phase = 30;
  s.lightAngle = -90;  // the sun low over the ring's lower face
  const auto ringed = makeRenderer(s, large);
  Settings bare = s;
  bare.rings = 0;
  const auto plain = makeRenderer(bare, large);

  const V N = ringed->ringNormal;
  const V L = ringed->sunDirection;
  const double NL = dot(N, L);
  double low = 1, high = 0;
  int shaded = 0;
  for (double y = -0.99; y < 0.99; y += 0.003) {
    const V p{0, y, std::sqrt(1 - y * y)};
    if (dot(p, L) < 0.05) continue;
    const double t = -dot(N, p) / NL;
    const double lit = plain->shadeBody(p).x;
    const double ratio = ringed->shadeBody(p).x / lit;
    // The mean point-sampled sun opacity across the sun's disc projected
    // into the ring plane, combined with the pixel's footprint.
    double expected = 1;
    if (t > 0.001) {
      const double rho = length(p + t * L);
      const double w = std::hypot(ringed->footprint,
                                  t * s.sunDiameter * std::numbers::pi / 180 / std::fabs(NL));
      double opacity = 0;
      for (int j = 0; j < 1024; ++j) {
        opacity += ringed->filteredRing(rho + ((j + 0.5) / 1024 - 0.5) * w, 0).sunOpacity / 1024;
      }
      expected = 1 - opacity;
      if (rho > s.ringInner && rho < s.ringOuter) ++shaded;
    }
    EXPECT_NEAR(ratio, expected, 2e-3) << "y " << y;
    low = std::min(low, ratio);
    high = std::max(high, ratio);
  }
  EXPECT_GT(shaded, 20);
  EXPECT_LT(low, 0.6);
  EXPECT_NEAR(high, 1, 1e-12);
}

TEST(RingRender, RingsOffOrEmptyChangeNothing) {
  Settings off = ringedWorld();
  off.rings = 0;
  const std::vector<Pixel> reference = renderWhole(off);

  Settings otherRing = off;
  otherRing.ringOpacity = 2;
  otherRing.ringInner = 1.05;
  otherRing.ringOuter = 4;
  otherRing.ringStructure = 1;
  EXPECT_TRUE(sameBits(renderWhole(otherRing), reference)) << "ring settings with rings off";

  Settings crossing = off;
  crossing.rings = 1;
  crossing.ringInner = 2.5;
  crossing.ringOuter = 2;
  EXPECT_TRUE(sameBits(renderWhole(crossing), reference)) << "crossing radii";

  Settings empty = off;
  empty.rings = 1;
  empty.ringOpacity = 0;
  EXPECT_TRUE(sameBits(renderWhole(empty), reference)) << "no optical depth";

  const std::vector<Pixel> ringed = renderWhole(ringedWorld());
  EXPECT_FALSE(sameBits(ringed, reference));
}

// The ring shows in front of the planet and beside it, is hidden behind it,
// and its border pixels are partly covered.
TEST(RingRender, LayersAndBorders) {
  Settings s = ringedWorld();
  s.ringPitch = 25;
  s.ringRoll = 0;
  s.phase = 0;  // the sun behind the viewer: no ring shadow on the far half
  const std::vector<Pixel> ringed = renderWhole(s);
  Settings off = s;
  off.rings = 0;
  const std::vector<Pixel> bare = renderWhole(off);
  const auto at = [](const std::vector<Pixel>& image, int x, int y) { return image[y * 128 + x]; };

  // Centre at (64, 48); the ring's major axis is horizontal.
  EXPECT_GT(at(ringed, 64 + 36, 48).a, 0.5) << "beside the planet";
  EXPECT_EQ(at(bare, 64 + 36, 48).a, 0);
  EXPECT_EQ(at(ringed, 64 + 60, 48).a, 0) << "beyond the outer edge";
  // The near half of the ring passes below the centre in front of the disc;
  // the far half above it is hidden by the disc.
  const int nearRow = 48 - static_cast<int>(20 * 1.8 * std::sin(25 * std::numbers::pi / 180));
  EXPECT_NE(at(ringed, 64, nearRow).r, at(bare, 64, nearRow).r) << "in front of the disc";
  const int farRow = 48 + static_cast<int>(20 * 1.8 * std::sin(25 * std::numbers::pi / 180));
  ASSERT_LT(farRow, 48 + 20);
  // Behind the disc only the planet shows.
  const auto ringedRenderer = makeRenderer(s, ringFrame);
  const auto bareRenderer = makeRenderer(off, ringFrame);
  EXPECT_TRUE(sameBits({ringedRenderer->sample(64.5, farRow + 0.5, 1, 1)},
                       {bareRenderer->sample(64.5, farRow + 0.5, 1, 1)}))
      << "behind the disc";

  // The outer border a quarter into pixel 108 of the row through the
  // centre: that pixel is partly covered, the next one empty.
  Settings border = s;
  border.ringOuter = 2.2125;
  const std::vector<Pixel> edge = renderWhole(border);
  const float inside = at(edge, 107, 48).a;
  EXPECT_GT(at(edge, 108, 48).a, 0.1f * inside);
  EXPECT_LT(at(edge, 108, 48).a, 0.45f * inside);
  EXPECT_EQ(at(edge, 109, 48).a, 0);
}

// A planet of 10 pixels radius keeps this test quick under the sanitizers.
TEST(RingRender, IndependentOfThreadsAndWindow) {
  const Frame small = frameOfSize(64, 48);
  for (const double quality : {0.0, 2.0}) {
    Settings s = ringedWorld();
    s.radius = 10.0 / 48;
    s.quality = quality;
    const std::vector<Pixel> parallel = renderFrame(s, small, 0, 0, 64, 48);
    std::vector<Pixel> serial;
    {
      const auto hold = foundation::holdWorkerSlots();
      serial = renderFrame(s, small, 0, 0, 64, 48);
    }
    EXPECT_TRUE(sameBits(parallel, serial)) << "quality " << quality;

    const int x0 = 11, y0 = 7, width = 35, height = 19;
    const std::vector<Pixel> window = renderFrame(s, small, x0, y0, width, height);
    std::vector<Pixel> cut;
    for (int j = 0; j < height; ++j) {
      for (int i = 0; i < width; ++i) cut.push_back(parallel[(y0 + j) * 64 + x0 + i]);
    }
    EXPECT_TRUE(sameBits(window, cut)) << "quality " << quality;
  }
}

}  // namespace
}  // namespace planets
