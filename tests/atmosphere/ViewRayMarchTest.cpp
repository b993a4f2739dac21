#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/BoundedParallel.h"
#include "render/PreparedGrids.h"
#include "render/Renderer.h"
#include "tests/atmosphere/AirWorlds.h"

namespace planets {
namespace {

using air_test::airFrame;
using air_test::airWorld;
using test_support::makeRenderer;
using test_support::noProgress;

bool sameBits(Pixel a, Pixel b) {
  return std::bit_cast<std::uint32_t>(a.r) == std::bit_cast<std::uint32_t>(b.r) &&
         std::bit_cast<std::uint32_t>(a.g) == std::bit_cast<std::uint32_t>(b.g) &&
         std::bit_cast<std::uint32_t>(a.b) == std::bit_cast<std::uint32_t>(b.b) &&
         std::bit_cast<std::uint32_t>(a.a) == std::bit_cast<std::uint32_t>(b.a);
}

bool sameBits(const std::vector<Pixel>& a, const std::vector<Pixel>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (!sameBits(a[k], b[k])) return false;
  }
  return true;
}

double shellTop(const Settings& s) {
  return std::max(s.atmosphere > 0 ? 1 + 8 * s.atmoHeight : 1.0,
                  s.clouds > 0 ? 1 + 1.5 * s.cloudHeight : 1.0);
}

constexpr Pixel behind{0.3f, 0.2f, 0.1f, 0.7f};

// Rays that meet nothing to scatter or absorb give back what lies behind
// them, to the bit: outside the shell, and inside the shell of a gas giant
// without air, whose clouds the march never reads.
TEST(ViewRayMarch, EmptyShellsReturnTheirInput) {
  struct Case {
    const char* what;
    double kind, atmosphere, clouds;
    bool insideToo;
  };
  const Case cases[] = {
      {"air", 0, 0.5, 0, false},
      {"air and clouds", 0, 0.5, 0.7, false},
      {"clouds without air", 0, 0, 0.7, false},
      {"gas giant with clouds, without air", 1, 0, 0.7, true},
  };
  for (const Case& c : cases) {
    Settings s = airWorld();
    s.kind = c.kind;
    s.atmosphere = c.atmosphere;
    s.clouds = c.clouds;
    const auto r = makeRenderer(s, airFrame);
    const double top = shellTop(s);
    EXPECT_TRUE(sameBits(r->participatingMedia(behind, top, 0, 1, 0), behind)) << c.what;
    EXPECT_TRUE(sameBits(r->participatingMedia(behind, 0, -top * 1.001, 1, 0), behind)) << c.what;
    EXPECT_TRUE(sameBits(r->participatingMedia(behind, 3, 4, 1, 0), behind)) << c.what;
    if (c.insideToo) {
      for (const double x : {0.0, 0.5, 0.999, 1.0, 1 + 0.7 * (top - 1)}) {
        EXPECT_TRUE(sameBits(r->participatingMedia(behind, x, 0, 1, 0), behind))
            << c.what << ", x = " << x;
      }
    }
  }
}

// Over the lit body the shell leaves alpha at 1 and changes the colour;
// over transparent black its alpha is the transmittance of its most opaque
// channel: blue, for air that only scatters with a blue-heavy colour.
TEST(ViewRayMarch, AlphaOverTheBodyAndOverSpace) {
  Settings s = airWorld();
  s.aerosol = 0;
  s.ozone = 0;
  const auto r = makeRenderer(s, airFrame);
  const double limb = 1 + 2 * s.atmoHeight;

  const Pixel body{0.4f, 0.3f, 0.2f, 1};
  for (const double x : {0.0, -0.6, -0.999}) {
    const Pixel seen = r->participatingMedia(body, x, 0, 1, 0);
    EXPECT_EQ(seen.a, 1.0f) << x;
    EXPECT_FALSE(sameBits(seen, body)) << x;
  }

  const Pixel glow = r->participatingMedia(Pixel{}, -limb, 0, 1, 0);
  const Pixel white = r->participatingMedia(Pixel{1, 1, 1, 0}, -limb, 0, 1, 0);
  const double blueTransmittance = white.b - glow.b;
  EXPECT_GT(glow.a, 0);
  EXPECT_LT(glow.a, 1);
  EXPECT_NEAR(glow.a, 1 - blueTransmittance, 1e-6);
  EXPECT_GT(white.r - glow.r, blueTransmittance) << "red should pass more easily than blue";
  // The day side's limb glows blue.
  EXPECT_GT(glow.b, glow.r);
}

// dayWeight 1 lets nothing scatter and nothing cover where the sun is below
// the local horizon, but the air still dims what lies behind.
TEST(ViewRayMarch, DayWeightFadesTheNightSide) {
  Settings s = airWorld();
  s.phase = 180;  // the sun straight behind the planet
  const auto r = makeRenderer(s, airFrame);
  const Pixel white{1, 1, 1, 0};
  const Pixel faded = r->participatingMedia(white, 0.1, 0.2, 1, 1);
  EXPECT_EQ(faded.a, 0.0f);
  EXPECT_LT(faded.b, 1.0f);
  EXPECT_TRUE(sameBits(r->participatingMedia(Pixel{}, 0.1, 0.2, 1, 1), Pixel{}));
  EXPECT_GT(r->participatingMedia(white, 0.1, 0.2, 1, 0).a, 0.0f);
}

// Every ray through the shell gives a finite colour and an alpha in [0, 1],
// at every quality, across the disc, the limb and the rim of the shell.
TEST(ViewRayMarch, FiniteAcrossTheShell) {
  for (const double quality : {0.0, 1.0, 2.0}) {
    Settings s = airWorld();
    s.clouds = 0.6;
    s.quality = quality;
    const auto r = makeRenderer(s, airFrame);
    const double top = shellTop(s);
    int bad = 0;
    for (int i = 0; i <= 200; ++i) {
      const double x = -top + 2 * top * i / 200.0;
      for (const double y : {0.0, 0.3, 0.7 * top, std::sqrt(std::max(top * top - x * x, 0.0))}) {
        for (const Pixel in : {Pixel{}, Pixel{0.5f, 0.5f, 0.5f, 1}}) {
          const Pixel out = r->participatingMedia(in, x, y, 1, 0);
          if (!(std::isfinite(out.r) && std::isfinite(out.g) && std::isfinite(out.b) &&
                out.a >= 0 && out.a <= 1)) {
            ++bad;
          }
        }
      }
    }
    EXPECT_EQ(bad, 0) << "quality " << quality;
  }
}

// The image-plane position of the centre of output pixel (i, j) in planet
// radii, for a frame at the origin with render scale and pixel aspect 1.
V rayAt(const Renderer& r, double i, double j) {
  const Settings& s = r.settings;
  return {(i + 0.5 - s.centerX * r.frame.width) / r.radiusPixels,
          (j + 0.5 - s.centerY * r.frame.height) / r.radiusPixels, 0};
}

// The sampler lays the shell over the planet layer: worlds with air glow
// beyond the disc and see their ground through the air; worlds with neither
// air nor clouds show the body's own colour and nothing beyond it.
TEST(ViewRayMarch, SamplerLaysTheShellOverThePlanet) {
  Settings airless = airWorld();
  airless.atmosphere = 0;
  const auto bare = makeRenderer(airless, airFrame);
  const auto aired = makeRenderer(airWorld(), airFrame);

  int beyond = 0;
  for (int j = 0; j < 48; ++j) {
    for (int i = 0; i < 64; ++i) {
      const V ray = rayAt(*bare, i, j);
      const double r2 = ray.x * ray.x + ray.y * ray.y;
      const Pixel plain = bare->sample(i + 0.5, j + 0.5, 1, 1);
      const Pixel seen = aired->sample(i + 0.5, j + 0.5, 1, 1);
      if (r2 < 1) {
        const V colour = bare->shadeBody({ray.x, ray.y, std::sqrt(1 - r2)});
        const Pixel body{static_cast<float>(colour.x), static_cast<float>(colour.y),
                         static_cast<float>(colour.z), 1};
        EXPECT_TRUE(sameBits(plain, body)) << i << ", " << j;
        EXPECT_EQ(seen.a, 1.0f);
        EXPECT_FALSE(sameBits(seen, plain)) << i << ", " << j;
      } else {
        EXPECT_TRUE(sameBits(plain, Pixel{})) << i << ", " << j;
        if (seen.a > 0) ++beyond;
      }
    }
  }
  EXPECT_GT(beyond, 0) << "no air glows beyond the disc";
}

std::vector<Pixel> renderWindow(const Settings& s, int x0, int y0, int width, int height) {
  std::vector<Pixel> out(static_cast<std::size_t>(width) * height);
  render(s, airFrame, x0, y0, width, height, out.data(), noProgress());
  return out;
}

// A frame with air and clouds renders to the same bits on one thread and on
// the full pool, and in a window cut from it. Draft keeps it quick under the
// sanitizers; the march steps the same way at every quality.
TEST(ViewRayMarch, RendersIndependentOfThreadsAndWindow) {
  Settings s = airWorld();
  s.clouds = 0.6;
  s.quality = 0;
  const std::vector<Pixel> parallel = renderWindow(s, 0, 0, 64, 48);
  std::vector<Pixel> serial;
  {
    // Built again on one thread, not taken from the pooled render.
    releasePreparedGrids();
    const auto hold = foundation::holdWorkerSlots();
    serial = renderWindow(s, 0, 0, 64, 48);
  }
  EXPECT_TRUE(sameBits(parallel, serial));

  const int x0 = 5, y0 = 11, width = 27, height = 21;
  const std::vector<Pixel> window = renderWindow(s, x0, y0, width, height);
  std::vector<Pixel> cut;
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) cut.push_back(parallel[(y0 + j) * 64 + x0 + i]);
  }
  EXPECT_TRUE(sameBits(window, cut));
}

}  // namespace
}  // namespace planets
