/*
 * Checks the planet presets: their names and order, the Settings record that preset(i) returns for
 * each index, and the exception for an index outside the list. Some tests walk the controls() and
 * colors() tables to compare a preset with a default record, while others compare fixed rows of
 * expected values. invalidNames checks ranges and choices, and valueOf fetches a setting by its
 * name. Since a preset's number is also its position in the name list, the rows here depend on
 * that order.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <climits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "scene/Controls.h"
#include "scene/Presets.h"
#include "scene/Settings.h"
#include "tests/scene/SceneChecks.h"

namespace planets {
namespace {

using testing::invalidNames;
using testing::valueOf;

// Written out instead of taken from presetNames().size(), so that adding or losing a preset fails
// a test and does not quietly change how far the loops run.
constexpr int presetCount = 20;

// Views a record as a flat array so that two records can be compared without naming fields.
// bit_cast compiles only when the sizes match, so this also fixes Settings at 192 doubles: a new
// field stops the build until the number is updated.
std::array<double, 192> doubles(const Settings& s) {
  return std::bit_cast<std::array<double, 192>>(s);
}

TEST(Presets, NamesInChoiceOrder) {
  const std::vector<std::string> expected = {"Earthlike ocean",
                                             "Cratered moon",
                                             "Red desert",
                                             "Banded gas giant",
                                             "Ringed giant",
                                             "Blue ice giant",
                                             "Frozen ocean",
                                             "Volcanic world",
                                             "Cloud-covered Venus",
                                             "Alien violet ocean",
                                             "Titan haze",
                                             "Airless iron world",
                                             "Mercury",
                                             "Venus",
                                             "Earth",
                                             "Mars",
                                             "Jupiter",
                                             "Saturn",
                                             "Uranus",
                                             "Neptune"};
  // The whole list is compared in order, because a stored preset value is an index into it:
  // swapping two names would make an existing value select another planet.
  EXPECT_EQ(presetNames(), expected);
  // Two calls must return the same object, so a reference or address kept by a caller refers to
  // the one shared list.
  EXPECT_EQ(&presetNames(), &presetNames());
}

TEST(Presets, EveryPresetIsValid) {
  for (int i = 0; i < presetCount; ++i) {
    // An empty list means that no setting was rejected. On failure the names are printed along
    // with the preset's index.
    EXPECT_EQ(invalidNames(preset(i)), std::vector<std::string>{}) << "preset " << i;
  }
}

// Applying a preset writes only the seven preset groups, so a preset must not
// hide a value anywhere else: framing, light, moons and output keep their defaults.
TEST(Presets, DifferFromDefaultsOnlyInPresetGroups) {
  const std::set<std::string> presetGroups = {"palette", "world", "surface", "gas",
                                              "air",     "night", "rings"};
  const Settings defaults;
  for (int i = 0; i < presetCount; ++i) {
    const Settings s = preset(i);
    for (const Control& c : controls()) {
      // Settings in these groups may differ from the defaults, so they are skipped. What remains
      // must match exactly, for instance moonCount, exposure and quality.
      if (presetGroups.count(c.group)) continue;
      EXPECT_EQ(s.*c.member, defaults.*c.member) << "preset " << i << ": " << c.name;
    }
    for (const ColorControl& c : colors()) {
      // Five of the 14 colors get past this line: the three moon tints, lightColor and skyColor.
      if (presetGroups.count(c.group)) continue;
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ((s.*c.member)[k], (defaults.*c.member)[k]) << "preset " << i << ": " << c.name;
      }
    }
  }
}

// Preset 0 must equal a default-constructed Settings in all 192 doubles, so changing a default in
// a preset group means changing this preset too, and the reverse.
TEST(Presets, EarthlikeOceanIsTheDefaultScene) {
  const std::array<double, 192> p = doubles(preset(0));
  const std::array<double, 192> d = doubles(Settings{});
  // Comparing double by double names the position that differs. It also treats 0.0 and -0.0 as
  // equal, which a comparison of raw bytes would not.
  for (std::size_t i = 0; i < p.size(); ++i) EXPECT_EQ(p[i], d[i]) << "double " << i;
}

// Covers the settings that switch between modes, for the full list of presets. The values are
// doubles holding whole numbers, because Settings stores choices that way.
TEST(Presets, IndexCloudProfileAndKindOfEveryPreset) {
  struct Row {
    int index;
    double kind;
    double geography;
    double cloudProfile;
    double rings;
    double ringFollow;
    double ringStructure;
  };
  // Columns follow the field order of Row. For example, {17, 1, 0, 1, 1, 1, 1} expects preset 17
  // to have kind 1, geography 0 and cloudProfile 1, with rings, ringFollow and ringStructure all
  // 1.
  const Row rows[] = {
      {0, 0, 0, 0, 0, 1, 0},  {1, 0, 0, 1, 0, 1, 0},  {2, 0, 0, 1, 0, 1, 0},
      {3, 1, 0, 1, 0, 1, 0},  {4, 1, 0, 1, 1, 1, 0},  {5, 1, 0, 1, 0, 1, 0},
      {6, 2, 0, 1, 0, 1, 0},  {7, 3, 0, 1, 0, 1, 0},  {8, 0, 0, 1, 0, 1, 0},
      {9, 0, 0, 1, 1, 0, 0},  {10, 0, 0, 1, 0, 1, 0}, {11, 0, 0, 1, 0, 1, 0},
      {12, 0, 0, 1, 0, 1, 0}, {13, 0, 0, 0, 0, 1, 0}, {14, 0, 1, 0, 0, 1, 0},
      {15, 0, 0, 1, 0, 1, 0}, {16, 1, 0, 1, 0, 1, 0}, {17, 1, 0, 1, 1, 1, 1},
      {18, 1, 0, 1, 0, 1, 0}, {19, 1, 0, 1, 0, 1, 0},
  };
  // Compares the number of rows at compile time, so a preset added to presetCount cannot be left
  // out here. It does not check that the indices are distinct.
  static_assert(std::size(rows) == presetCount);
  for (const Row& r : rows) {
    const Settings s = preset(r.index);
    SCOPED_TRACE("preset " + std::to_string(r.index));
    // A preset stores its own index, so the record still tells which entry of the name list it
    // came from.
    EXPECT_EQ(s.preset, r.index);
    EXPECT_EQ(s.kind, r.kind);
    EXPECT_EQ(s.geography, r.geography);
    EXPECT_EQ(s.cloudProfile, r.cloudProfile);
    EXPECT_EQ(s.rings, r.rings);
    EXPECT_EQ(s.ringFollow, r.ringFollow);
    EXPECT_EQ(s.ringStructure, r.ringStructure);
  }
}

// Every index outside 0 to 19 tried here must raise std::invalid_argument with this exact text; it
// must not be clamped or fall back to a default.
TEST(Presets, IndexOutsideTheListThrows) {
  // -1 and 20 are the nearest values on either side of the list and catch an off-by-one bound. The
  // two extremes catch a check that relies on arithmetic which could overflow.
  for (int index : {-1, presetCount, INT_MIN, INT_MAX}) {
    try {
      preset(index);
      // Reached only when preset() returned normally. This failure does not end the test, so the
      // remaining indices are still tried.
      ADD_FAILURE() << "no exception for " << index;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Unknown planet preset");
    }
  }
}

// Values spread over every preset and every group, including values a derived
// preset inherits from its base and defaults that a preset must leave alone.
TEST(Presets, SpotValues) {
  // One expected number, found by the setting's name and not by its table index, so reordering the
  // controls leaves these rows valid.
  struct Row {
    int index;
    const char* name;
    // Channel of a color, 0 to 2 for red, green and blue. Rows for scalar settings use 0.
    int component;
    double value;
  };
  // Rows are grouped by preset. {4, "gasWarm", 1, 0.38} expects the green part of gasWarm in
  // preset 4 to be 0.38. Some rows name settings outside the preset groups, such as centerY or
  // skyColor, and expect their defaults.
  const Row rows[] = {
      {0, "seed", 0, 27},
      {0, "centerY", 0, 0.5},
      {0, "ocean", 2, 0.085},
      {0, "cloudHeight", 0, 0.0025},
      {0, "lightColor", 1, 0.98},
      {1, "regolith", 0, 1},
      {1, "low", 1, 0.105},
      {1, "craters", 0, 0.85},
      {1, "atmosphere", 0, 0},
      {1, "moon1Distance", 0, 1.8},
      {2, "atmoColor", 2, 0.08},
      {2, "basins", 0, 0},
      {2, "high", 0, 0.62},
      {2, "ice", 0, 0.12},
      {2, "spin", 0, 0},
      {3, "storm", 0, 0.85},
      {3, "stormLongitude", 0, -28},
      {3, "atmoHeight", 0, 0.002},
      {3, "hueVariation", 0, 0.6},
      {3, "gasColorVariation", 0, 0.55},
      {3, "moonCount", 0, 0},
      {4, "seed", 0, 46},
      {4, "gasWarm", 1, 0.38},
      {4, "gasCool", 2, 0.34},
      {4, "bands", 0, 18},
      {4, "stormSize", 0, 0.14},
      {4, "atmoColor", 0, 0.25},
      {4, "gasColorVariation", 0, 0.3},
      {4, "storm", 0, 0.1},
      {5, "gasWarm", 0, 0.07},
      {5, "high", 2, 0.65},
      {5, "gasHaze", 0, 0.7},
      {5, "atmosphere", 0, 0.45},
      {5, "relief", 0, 0.35},
      {5, "renderSaturation", 0, 100},
      {6, "ocean", 1, 0.08},
      {6, "ice", 0, 0.8},
      {6, "regolith", 0, 0.7},
      {6, "moon2Orbit", 0, 205},
      {7, "emission", 0, 2.5},
      {7, "cloudColor", 0, 0.2},
      {7, "atmoColor", 1, 0.18},
      {7, "low", 2, 0.009},
      {7, "quality", 0, 1},
      {8, "cloudDepth", 0, 9},
      {8, "aerosol", 0, 0.65},
      {8, "clouds", 0, 1},
      {8, "cloudScale", 0, 4},
      {8, "atmoHeight", 0, 0.007},
      {8, "cloudColor", 1, 0.65},
      {9, "ringPitch", 0, -23},
      {9, "ringOuter", 0, 1.7},
      {9, "ringColor", 2, 0.6},
      {9, "ocean", 0, 0.012},
      {9, "ringInner", 0, 1.3},
      {9, "skyColor", 2, 0.78},
      {10, "atmoHeight", 0, 0.018},
      {10, "cloudColor", 2, 0.07},
      {10, "sea", 0, 0.1},
      {10, "cloudStructure", 0, 0.2},
      {10, "low", 0, 0.14},
      {10, "high", 0, 0.35},
      {11, "seed", 0, 205},
      {11, "basins", 0, 0.3},
      {11, "high", 1, 0.34},
      {11, "low", 1, 0.085},
      {11, "moon3Seed", 0, 210},
      {12, "basins", 0, 0.024},
      {12, "low", 2, 0.158},
      {12, "high", 2, 0.278},
      {12, "weathering", 0, 0.55},
      {12, "regolith", 0, 1},
      {12, "sea", 0, 0},
      {12, "atmosphere", 0, 0},
      {12, "moon1Inclination", 0, 55},
      {13, "cirrus", 0, 0.82},
      {13, "cloudDepth", 0, 9.6},
      {13, "cloudHeight", 0, 0.009},
      {13, "cloudColor", 2, 0.78},
      {13, "cloudCells", 0, 0.12},
      {13, "aerosol", 0, 0.65},
      {13, "clouds", 0, 1},
      {13, "atmoHeight", 0, 0.007},
      {13, "phase", 0, 42},
      {14, "ocean", 1, 0.057},
      {14, "low", 1, 0.102},
      {14, "cloudDepth", 0, 3.3},
      {14, "clouds", 0, 0.4},
      {14, "sea", 0, 0.55},
      {14, "seed", 0, 27},
      {15, "ice", 0, 0.064},
      {15, "weathering", 0, 0.74},
      {15, "cloudColor", 0, 0.89},
      {15, "atmoColor", 1, 0.25},
      {15, "atmosphere", 0, 0.1},
      {15, "craters", 0, 0.045},
      {15, "sea", 0, 0},
      {15, "ringRoll", 0, -20},
      {16, "stormLatitude", 0, -21},
      {16, "bands", 0, 13},
      {16, "stormSize", 0, 0.18},
      {16, "gasWarm", 2, 0.12},
      {16, "storm", 0, 0.9},
      {16, "atmoHeight", 0, 0.002},
      {16, "gasHaze", 0, 0.13},
      {16, "radius", 0, 0.28},
      {17, "ringGap", 0, 0.735},
      {17, "ringGapWidth", 0, 0.075},
      {17, "ringOpacity", 0, 1.12},
      {17, "zonalHaze", 0, 0.83},
      {17, "gasWarm", 1, 0.38},
      {17, "storm", 0, 0.055},
      {17, "valueVariation", 0, 0.14},
      {17, "ringColor", 0, 0.76},
      {17, "ringInner", 0, 1.24},
      {18, "gasContrast", 0, 0.085},
      {18, "bands", 0, 9},
      {18, "storm", 0, 0},
      {18, "atmoColor", 2, 0.8},
      {18, "gasHaze", 0, 0.82},
      {18, "atmosphere", 0, 0.45},
      {18, "turbulence", 0, 0.12},
      {18, "encoding", 0, 0},
      {19, "stormLatitude", 0, -28},
      {19, "stormLongitude", 0, -8},
      {19, "gasCool", 1, 0.42},
      {19, "turbulence", 0, 0.18},
      {19, "bands", 0, 10},
      {19, "gasHaze", 0, 0.44},
      {19, "high", 0, 0.39},
      {19, "exposure", 0, 0},
  };
  for (const Row& r : rows) {
    // Exact equality is intended, so a preset value must be the same double as the literal in the
    // row. Each row builds its preset anew, which keeps rows independent of one another.
    EXPECT_EQ(valueOf(preset(r.index), r.name, r.component), r.value)
        << "preset " << r.index << ": " << r.name << "[" << r.component << "]";
  }
}

}  // namespace
}  // namespace planets
