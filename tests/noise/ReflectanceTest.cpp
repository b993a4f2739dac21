/*
 * Checks the two reflectance functions in Reflectance.h, one for rough diffuse ground taking
 * vectors and one for regolith taking cosines, both returning a BRDF without the incident cosine.
 * For each, a few geometries are pinned to worked values, the cut-offs at the horizon are tested
 * for exact zero, and sweeps then look for broken invariants such as reciprocity or monotonic
 * albedo. The tests share only the direction helper and the fixed normal, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render/surface/Reflectance.h"

namespace planets {
namespace {

// Unit vector at an angle from +z, in radians; polar angles beyond pi/2 lie below the horizon of
// kUp, so 2.0 gives z = -0.42.
V direction(double polar, double azimuth) {
  return {std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth), std::cos(polar)};
}

constexpr V kUp{0, 0, 1};

TEST(RoughDiffuse, SmoothSurfaceIsLambertian) {
  // Both polar angles stay below pi/2, since at or past the horizon the result is 0 instead of
  // 1/pi.
  for (double sunPolar = 0; sunPolar < 1.5; sunPolar += 0.21) {
    for (double viewPolar = 0; viewPolar < 1.5; viewPolar += 0.17) {
      for (double azimuth = 0; azimuth < 6.3; azimuth += 0.9) {
        EXPECT_DOUBLE_EQ(roughDiffuseBRDF(kUp, direction(sunPolar, 0), direction(viewPolar, azimuth), 0),
                         1 / std::numbers::pi);
      }
    }
  }
}

TEST(RoughDiffuse, DarkWhenSunOrViewerIsBelowTheHorizon) {
  struct Case {
    const char* what;
    V l;
    V v;
  };
  const V lit = direction(0.4, 1);
  // The horizon rows are written out because direction(pi/2, ...) would leave z near 6e-17, just
  // above the horizon, and miss the zero case.
  const Case cases[] = {
      {"sun below", direction(2.0, 0), lit},
      {"sun on the horizon", {0, 1, 0}, lit},
      {"viewer below", lit, direction(2.0, 3)},
      {"viewer on the horizon", lit, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    for (const double roughness : {0.0, 0.5, 1.0}) {
      EXPECT_EQ(roughDiffuseBRDF(kUp, c.l, c.v, roughness), 0.0) << c.what << " " << roughness;
    }
  }
}

TEST(RoughDiffuse, MatchesHandComputedValues) {
  const V at60 = direction(std::numbers::pi / 3, 0);
  struct Case {
    const char* what;
    V l;
    V v;
    double roughness;
    double expected;
  };
  // With s = (0.7 * roughness)^2, A = 1 - 0.5 s / (s + 0.33) and B = 0.45 s / (s + 0.09). In the
  // last row s = 0.1225 gives A = 0.8646 and B = 0.2594; an overhead viewer removes the B term,
  // and A + B/2 = 0.994 needs no division, leaving 0.8646 / pi.
  const Case cases[] = {
      // Retro-reflection at 60 degrees: A + B * 1.5 over pi, no normalisation.
      {"rough, retro-reflection", at60, at60, 1, 0.4047240597637321},
      // Slight roughness: A + B/2 exceeds 1 and is divided out.
      {"slightly rough, normal incidence", kUp, kUp, 0.2, 0.30565641725527026},
      {"half rough, sun at 36.9 degrees, viewer overhead", {0.6, 0, 0.8}, kUp, 0.5, 0.2752237413688577},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(roughDiffuseBRDF(kUp, c.l, c.v, c.roughness), c.expected, 1e-14) << c.what;
  }
}

TEST(RoughDiffuse, ReciprocalFiniteAndNonNegative) {
  for (double roughness = 0; roughness <= 1.0001; roughness += 0.25) {
    // The angles reach 1.56 and 1.54, where the cosines fall to about 0.01 and 0.03, so a division
    // by a small cosine would show up here.
    for (double a = 0; a < 1.6; a += 0.13) {
      for (double b = 0; b < 1.6; b += 0.11) {
        for (double azimuth = 0; azimuth < 6.3; azimuth += 0.7) {
          const V l = direction(a, 0);
          const V v = direction(b, azimuth);
          const double f = roughDiffuseBRDF(kUp, l, v, roughness);
          ASSERT_TRUE(std::isfinite(f));
          ASSERT_GE(f, 0.0);
          EXPECT_NEAR(f, roughDiffuseBRDF(kUp, v, l, roughness), 1e-14) << a << " " << b;
        }
      }
    }
  }
}

TEST(Regolith, MatchesHandComputedValues) {
  struct Case {
    const char* what;
    double albedo;
    double mu0;
    double mu;
    double cosPhase;
    double expected;
  };
  // The first row traced: the phase 2.222 times 1.35 is 3, each multiple-scattering factor is 3 /
  // (1 + 2 * sqrt(0.5)) = 1.2426, and 0.9 * 0.5 / (4 pi) / (1 + 1) * (3 + 1.2426^2 - 1) = 0.06346.
  const Case cases[] = {
      // Sun behind the viewer: opposition surge 0.35, phase 0.9375 / 0.5625^1.5.
      {"zero phase, full surge", 0.5, 1, 1, 1, 0.0634578667827736},
      {"oblique", 0.3, 0.6, 0.8, 0.5, 0.023422315154549612},
      // Sun opposite the viewer: the surge has vanished.
      {"back-lit", 0.98, 0.6, 0.8, -1, 0.17385332567742837},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(regolithBRDF(c.albedo, c.mu0, c.mu, c.cosPhase), c.expected, 1e-15) << c.what;
  }
}

TEST(Regolith, ZeroForDarkOrUnlitOrUnseenGround) {
  struct Case {
    double albedo;
    double mu0;
    double mu;
  };
  // The cut-off must be explicit: at mu0 = 0 the divisor mu0 + mu is still 0.5, so the formula
  // alone would not give 0.
  const Case cases[] = {{0, 0.5, 0.5}, {-0.2, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, -0.3, 0.5},
                        {0.5, 0.5, 0}, {0.5, 0.5, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(regolithBRDF(c.albedo, c.mu0, c.mu, 0.3), 0.0) << c.albedo << " " << c.mu0 << " " << c.mu;
  }
}

TEST(Regolith, AlbedoAndPhaseAreHeldToTheirRanges) {
  // The cap has to come before sqrt(1 - albedo), which would be NaN for an albedo of 5.
  const double at98 = regolithBRDF(0.98, 0.7, 0.4, 0.2);
  for (const double albedo : {0.99, 1.0, 5.0}) {
    EXPECT_EQ(regolithBRDF(albedo, 0.7, 0.4, 0.2), at98) << albedo;
  }
  EXPECT_EQ(regolithBRDF(0.4, 0.7, 0.4, 1.5), regolithBRDF(0.4, 0.7, 0.4, 1));
  EXPECT_EQ(regolithBRDF(0.4, 0.7, 0.4, -3), regolithBRDF(0.4, 0.7, 0.4, -1));
}

TEST(Regolith, FinitePositiveAndRisingWithAlbedo) {
  for (double mu0 = 0.05; mu0 <= 1; mu0 += 0.15) {
    for (double mu = 0.05; mu <= 1; mu += 0.15) {
      for (double c = -1; c <= 1; c += 0.125) {
        // Starting from 0 makes the first comparison demand a positive value too. The sweep ends
        // at 0.98 because the cap makes the curve flat beyond it, failing the strict rise.
        double previous = 0;
        for (double albedo = 0.02; albedo <= 0.98; albedo += 0.12) {
          const double f = regolithBRDF(albedo, mu0, mu, c);
          ASSERT_TRUE(std::isfinite(f));
          ASSERT_GT(f, previous) << albedo << " " << mu0 << " " << mu << " " << c;
          previous = f;
        }
      }
    }
  }
}

TEST(Regolith, ThreeChannelsAtOnceAreEachTheOneChannelValue) {
  for (const double mu0 : {-0.2, 0.0, 0.05, 0.5, 1.0}) {
    for (const double mu : {-0.1, 0.0, 0.3, 0.9}) {
      for (const double c : {-2.0, -1.0, -0.3, 0.0, 0.7, 1.0, 1.4}) {
        // One ordinary channel, one that must be zero and one that must be capped, so a decision
        // taken for the whole vector instead of per channel would fail.
        const V albedo{0.31, -0.1, 1.2};
        const V f = regolithBRDF(albedo, mu0, mu, c);
        EXPECT_EQ(f.x, regolithBRDF(albedo.x, mu0, mu, c)) << mu0 << " " << mu << " " << c;
        EXPECT_EQ(f.y, regolithBRDF(albedo.y, mu0, mu, c)) << mu0 << " " << mu << " " << c;
        EXPECT_EQ(f.z, regolithBRDF(albedo.z, mu0, mu, c)) << mu0 << " " << mu << " " << c;
      }
    }
  }
}

}  // namespace
}  // namespace planets
