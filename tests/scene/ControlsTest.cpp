/*
 * Checks the tables returned by controls() and colors() against the Settings record they describe.
 * Table entries hold member pointers, so a test reads a setting as s.*c.member without naming the
 * field. The tests check that these pointers cover the record, that names, groups and ranges
 * follow shared conventions, and that chosen entries keep their exact text and defaults. Positions
 * matter as well, since the preset choice comes first and the moon entries sit at fixed indices.
 * invalidNames is tried on good and on broken settings, and one test requests the lists from
 * several threads at once.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "scene/Controls.h"
#include "scene/Presets.h"
#include "scene/Settings.h"
#include "tests/scene/SceneChecks.h"

namespace planets {
namespace {

using testing::invalidNames;

// Fill the record with its own double indices, so that a value read through a
// member pointer tells which double the pointer reaches.
Settings numbered() {
  // The division rounds down, so a record that is not a whole number of doubles gives an array of
  // another size, and the bit_cast below stops compiling.
  std::array<double, sizeof(Settings) / sizeof(double)> values{};
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i);
  // Double i of the record now holds the value i. Indices this small are exact in a double, so
  // casting one back to an integer loses nothing.
  return std::bit_cast<Settings>(values);
}

// Reads each table entry through its member pointer from the numbered record, which yields the
// position of the double it reaches, and files the entry's name under that position. A field left
// out of the tables ends with no owner, and a pointer used twice ends with two.
TEST(SceneTables, EveryDoubleBelongsToExactlyOneRecord) {
  const Settings s = numbered();
  // 150 scalar controls plus 14 colors of three components make 192 doubles. The at() calls below
  // throw for a position past 191 instead of writing outside the array.
  std::array<std::vector<std::string>, 192> owners;
  for (const Control& c : controls())
    owners.at(static_cast<std::size_t>(s.*c.member)).push_back(c.name);
  for (const ColorControl& c : colors()) {
    for (int k = 0; k < 3; ++k) {
      // A color covers three neighboring doubles, each filed with its channel letter, so component
      // 2 of skyColor appears as skyColor[b].
      owners.at(static_cast<std::size_t>((s.*c.member)[k]))
          .push_back(c.name + std::string("[") + "rgb"[k] + "]");
    }
  }
  for (std::size_t i = 0; i < owners.size(); ++i) {
    std::string who;
    for (const std::string& n : owners[i]) who += n + " ";
    // A copied member pointer typically shows up as two failures: one double with two names, and
    // the forgotten double with an empty list.
    EXPECT_EQ(owners[i].size(), 1u) << "double " << i << " reached by: " << who;
  }
}

// One set serves both loops, so a color that reuses a scalar control's name fails too. The set
// holds std::string, which compares the text and not the pointers.
TEST(SceneTables, NamesAreUniqueAcrossBothTables) {
  std::set<std::string> seen;
  for (const Control& c : controls()) EXPECT_TRUE(seen.insert(c.name).second) << c.name;
  for (const ColorControl& c : colors()) EXPECT_TRUE(seen.insert(c.name).second) << c.name;
}

TEST(SceneTables, EveryRecordIsInOneOfTheSeventeenGroups) {
  const std::set<std::string> groups = {"world",     "placement", "motion",  "moons",   "moon1",
                                        "moon2",     "moon3",     "palette", "surface", "gas",
                                        "air",       "night",     "rings",   "light",   "finish",
                                        "composite", "processing"};
  std::set<std::string> used;
  for (const Control& c : controls()) used.insert(c.group);
  for (const ColorControl& c : colors()) used.insert(c.group);
  // Comparing whole sets works in both directions: a misspelled group appears as an extra element,
  // and a group that lost its last entry appears as a missing one.
  EXPECT_EQ(used, groups);
}

// An entry with an empty options list counts as a number, any other as a choice. Numbers need a
// real range and a hint; choices start at 0 and, apart from preset and cloudProfile, share a max
// of 100 and carry no hint.
TEST(SceneTables, ChoiceAndNumberConventions) {
  int numbers = 0;
  int choices = 0;
  for (const Control& c : controls()) {
    SCOPED_TRACE(c.name);
    if (c.options.empty()) {
      ++numbers;
      EXPECT_LT(c.min, c.max);
      EXPECT_STRNE(c.hint, "");
      continue;
    }
    ++choices;
    EXPECT_EQ(c.min, 0);
    const std::string name = c.name;
    if (name == "preset") {
      EXPECT_EQ(c.max, 19);
    } else if (name == "cloudProfile") {
      EXPECT_EQ(c.max, 1);
    } else {
      // This max is not the last option's index. geography has two options yet a max of 100, so a
      // check on max alone would let 2 through; validation has to look at the option count.
      EXPECT_EQ(c.max, 100);
      EXPECT_STREQ(c.hint, "");
    }
  }
  // 127 and 23 add up to the 150 entries that SpotValues expects. Adding a control means changing
  // one of these counts and the total there.
  EXPECT_EQ(numbers, 127);
  EXPECT_EQ(choices, 23);
  EXPECT_EQ(colors().size(), 14u);
}

TEST(SceneTables, PresetChoiceOffersThePresetNames) {
  const Control& c = controls().front();
  // An ASSERT, because the comparisons below mean nothing if another control has moved to the
  // front.
  ASSERT_STREQ(c.name, "preset");
  EXPECT_EQ(c.options, presetNames());
  // Choice values count from 0, so 20 names give a max of 19.
  EXPECT_EQ(c.max, static_cast<double>(presetNames().size()) - 1);
}

// A moon's controls are the same three times over; only the moons' sizes,
// distances, orbit angles, inclinations and seeds start out differently.
TEST(SceneTables, MoonBlocksMatch) {
  const std::vector<Control>& t = controls();
  const std::set<std::string> distinctDefaults = {"Size", "Distance", "Orbit", "Inclination",
                                                  "Seed"};
  const Settings s;
  for (int k = 0; k < 16; ++k) {
    // Moon entries fill three runs of 16 from index 30: 30 to 45, 46 to 61 and 62 to 77. Inserting
    // a control before them shifts the runs and breaks this arithmetic.
    const Control& first = t.at(30 + k);
    // Drops the five characters of "moon1", so "moon1Size" leaves "Size", the part the three moons
    // share.
    const std::string kind = std::string(first.name).substr(5);
    for (int moon = 0; moon < 3; ++moon) {
      // With moon = 1 and k = 1 this is index 47, moon2Size, compared with moon1Size at index 31.
      const Control& c = t.at(30 + 16 * moon + k);
      const std::string prefix = "moon" + std::to_string(moon + 1);
      SCOPED_TRACE(c.name);
      EXPECT_EQ(std::string(c.name), prefix + kind);
      EXPECT_EQ(std::string(c.group), prefix);
      EXPECT_STREQ(c.label, first.label);
      EXPECT_EQ(c.min, first.min);
      EXPECT_EQ(c.max, first.max);
      EXPECT_EQ(c.options, first.options);
      EXPECT_STREQ(c.hint, first.hint);
      // The first moon is the reference, and comparing its default with itself would fail the
      // EXPECT_NE below.
      if (moon == 0) continue;
      if (distinctDefaults.count(kind)) {
        // The second and third moons are each compared with the first, not with one another.
        EXPECT_NE(s.*c.member, s.*first.member);
      } else {
        EXPECT_EQ(s.*c.member, s.*first.member);
      }
    }
  }
}

TEST(DefaultSettings, PassValidation) {
  // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
  // offending names.
  EXPECT_EQ(invalidNames(Settings{}), std::vector<std::string>{});
}

// The validation check must bite, or every "is valid" test above passes vacuously.
TEST(DefaultSettings, BrokenValuesAreCaughtByName) {
  // One way to spoil a record, paired with the name that validation must report. The lambdas
  // capture nothing, so they convert to plain function pointers.
  struct Case {
    const char* name;
    void (*breakIt)(Settings&);
  };
  // The cases cover an option index past the end, a fraction where a whole choice is needed,
  // values below and above a range, NaN, and single color components outside 0 to 1. NaN needs its
  // own case because ordered comparisons with it are false, so a test written as "below min or
  // above max" would accept it.
  const Case cases[] = {
      // Inside min..max (0..100) yet past the two options.
      {"geography", [](Settings& s) { s.geography = 2; }},
      {"cloudProfile", [](Settings& s) { s.cloudProfile = 0.5; }},
      {"preset", [](Settings& s) { s.preset = 20; }},
      {"radius", [](Settings& s) { s.radius = 0.001; }},
      {"seed", [](Settings& s) { s.seed = std::numeric_limits<double>::quiet_NaN(); }},
      {"cloudHeight", [](Settings& s) { s.cloudHeight = 0.11; }},
      {"skyColor", [](Settings& s) { s.skyColor[2] = 1.5; }},
      {"low", [](Settings& s) { s.low[0] = -0.01; }},
  };
  for (const Case& c : cases) {
    // A fresh record for each case keeps an earlier breakage out of the next result.
    Settings s;
    c.breakIt(s);
    // The list must hold exactly this one name, so reporting an untouched setting fails as well. A
    // bad color component is reported under the color's plain name.
    EXPECT_EQ(invalidNames(s), std::vector<std::string>{c.name});
  }
}

// Looks up selected entries by table index and compares the whole record, including the default
// read from a fresh Settings. The index is part of the expectation, so reordering the table fails
// here even when its contents are unchanged.
TEST(ControlRecords, SpotValues) {
  struct Row {
    int index;
    const char* name;
    const char* label;
    const char* group;
    double min;
    double max;
    double defaultValue;
    // Empty for a number; for a choice, the labels in the order of their values.
    std::vector<std::string> options;
    const char* hint;
  };
  const Row rows[] = {
      {0, "preset", "Planet preset", "world", 0, 19, 0, presetNames(),
       "Choose a preset, then press Apply planet preset. Replaces material and rings; keeps "
       "framing, light, scene and output settings."},
      {1, "geography", "Continents", "surface", 0, 100, 0, {"Procedural", "Earth coastlines"}, ""},
      {3, "seed", "Surface seed", "world", 0, 1000000, 27, {},
       "Stable procedural seed; does not change from frame to frame."},
      {7, "tilt", "Axis tilt", "placement", -180, 180, -20, {},
       "Rotation in the image plane, in degrees."},
      {9, "longitude", "Longitude", "placement", -360, 360, 15, {},
       "Surface longitude in degrees."},
      {11, "spin", "Planet spin degrees / second", "motion", -180, 180, 0, {},
       "Evaluated from absolute timeline time; seeking is deterministic."},
      {15, "planetshine", "Planet light on moons", "light", 0, 3, 1, {},
       "Directional colored sunlight reflected from the parent planet. "
       "1 = modeled strength; 0 = off."},
      {16, "terrainDiversity", "Climate / composition variation", "surface", 0, 1, 0.8, {},
       "Organizes land into wet, dry, highland and mineral regions, with shallow-water color "
       "near coasts."},
      {27, "cloudEvolutionSpeed", "Cloud evolution cycles / second", "motion", -0.1, 0.1, 0, {},
       "Automatic shape evolution from absolute time. Leave zero for direct keyframing."},
      {29, "moonCount", "Number of moons", "moons", 0, 100, 0, {"None", "One", "Two", "Three"},
       ""},
      {30, "moon1Style", "Composition", "moon1", 0, 100, 0,
       {"Cratered rock", "Fractured ice", "Red mineral", "Volcanic"}, ""},
      {41, "moon1Saturation", "Material saturation (%)", "moon1", 0, 300, 100, {},
       "Moon material saturation."},
      {47, "moon2Size", "Radius / planet radius", "moon2", 0.015, 0.6, 0.1, {},
       "Moon size relative to the main planet."},
      {56, "moon2Seed", "Surface seed", "moon2", 0, 1000000, 149, {},
       "Independent deterministic terrain seed."},
      {66, "moon3Inclination", "Orbit tilt", "moon3", 0, 180, 70, {},
       "0 = face-on, 90 = edge-on; controls front/back transits."},
      {77, "moon3Weathering", "Impact weathering", "moon3", 0, 1, 0.35, {},
       "Erosion and aging of crater walls and ejecta."},
      {79, "materialVibrance", "Material vibrance (%)", "palette", -100, 100, 0, {},
       "0 = original. Positive values favor muted material colors and protect already vivid "
       "colors; negative values reduce color. Neutral whites stay neutral."},
      {80, "renderGamut", "Color range for final saturation", "finish", 0, 100, 1,
       {"Rec.709 / sRGB", "Wide gamut / Rec.2020"}, ""},
      {98, "stormSize", "Storm angular size", "gas", 0.03, 0.4, 0.18, {},
       "Angular half-width of the principal vortex, in radians."},
      {105, "cloudPathQuality", "Cloud lighting quadrature", "air", 0, 100, 1,
       {"Preview (8 directions)", "Balanced (16 directions)", "High (32 directions)",
        "Reference (64 directions)"},
       ""},
      // An en dash (U+2013), not a hyphen.
      {109, "cloudProfile", "Day\u2013night edge", "air", 0, 1, 0,
       {"Soft twilight", "Sunlit storm tops"},
       "Soft twilight uses layered clouds that fade gently into dusk. Sunlit storm tops raises "
       "tall clouds that catch sunlight farther into dusk. This choice shapes clouds and shadows "
       "across the planet."},
      {119, "cloudHeight", "Cloud top altitude", "air", 0.001, 0.1, 0.0025, {},
       "Maximum low-cloud top height as a fraction of the planet radius; cirrus lies above it."},
      {122, "atmoHeight", "Atmosphere scale height", "air", 0.0005, 0.15, 0.00125, {},
       "Exponential density scale height, as a fraction of planet radius."},
      {124, "cities", "City lights", "night", 0, 2, 0, {},
       "Procedural settlement clusters on dark land."},
      {125, "ringStructure", "Ring structure", "rings", 0, 100, 0,
       {"Procedural bands", "Saturn C, B and A rings"}, ""},
      {129, "ringOuter", "Outer radius", "rings", 1.03, 5, 2.25, {},
       "Must exceed inner radius; crossing radii produce no rings."},
      {134, "ringPitch", "Ring inclination", "rings", -90, 90, 28, {},
       "Used in Independent orientation. Zero is edge-on; 90 is face-on."},
      {140, "ambient", "Dark-side fill", "light", 0, 0.3, 0.008, {},
       "Artistic fill light. Zero preserves an unlit night hemisphere."},
      {146, "sourceMatte", "Source alpha selection", "composite", 0, 100, 0,
       {"Ignore source alpha", "Inside source alpha", "Outside source alpha"}, ""},
      {148, "encoding", "Timeline color encoding", "processing", 0, 100, 0,
       {"Rec.709 gamma 2.4", "sRGB", "Linear Rec.709", "DaVinci Wide Gamut / Intermediate",
        "ACEScct", "ACEScg", "Linear Rec.2020"},
       ""},
      {149, "quality", "Sampling", "processing", 0, 100, 1,
       {"Draft (1 sample)", "Fine (16 samples)", "Final (64 samples)", "Balanced (gas giants)"},
       ""},
  };
  const std::vector<Control>& t = controls();
  // Stops the test on a size mismatch, since the row indices would then probably point at the
  // wrong entries.
  ASSERT_EQ(t.size(), 150u);
  const Settings s;
  for (const Row& r : rows) {
    const Control& c = t.at(r.index);
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(c.name, r.name);
    EXPECT_STREQ(c.label, r.label);
    EXPECT_STREQ(c.group, r.group);
    EXPECT_EQ(c.min, r.min);
    EXPECT_EQ(c.max, r.max);
    // Exact comparison of doubles works because both sides come from the same decimal literals,
    // with no arithmetic between them.
    EXPECT_EQ(s.*c.member, r.defaultValue);
    EXPECT_EQ(c.options, r.options);
    EXPECT_STREQ(c.hint, r.hint);
  }
}

// Unlike the scalar spot checks, this lists the complete color table in order, so a new color
// needs a row at the matching position.
TEST(ColorRecords, NamesLabelsGroupsAndDefaults) {
  struct Row {
    const char* name;
    const char* label;
    const char* group;
    double r, g, b;
  };
  const Row rows[] = {
      {"low", "Lowland / dark band", "surface", 0.045, 0.085, 0.025},
      {"high", "Highland / light band", "surface", 0.35, 0.29, 0.18},
      {"ocean", "Ocean / ice shadow", "surface", 0.007, 0.027, 0.085},
      {"gasWarm", "Warm gas / chromophore", "gas", 0.52, 0.24, 0.1},
      {"gasCool", "Cool gas / haze", "gas", 0.16, 0.24, 0.3},
      {"cloudColor", "Cloud color", "air", 0.98, 0.985, 0.99},
      {"atmoColor", "Atmosphere color", "air", 0.18, 0.42, 1},
      {"emissionColor", "Lava / city color", "night", 1, 0.12, 0.008},
      {"moon1Tint", "Moon tint", "moon1", 1, 1, 1},
      {"moon2Tint", "Moon tint", "moon2", 1, 1, 1},
      {"moon3Tint", "Moon tint", "moon3", 1, 1, 1},
      {"ringColor", "Ring color", "rings", 0.65, 0.52, 0.35},
      {"lightColor", "Sun color", "light", 1, 0.98, 0.96},
      {"skyColor", "Sky veil tint", "composite", 0.32, 0.51, 0.78},
  };
  const std::vector<ColorControl>& t = colors();
  // Must come before the loop, which uses one index for both lists and would read past rows if the
  // table were longer.
  ASSERT_EQ(t.size(), std::size(rows));
  const Settings s;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const ColorControl& c = t[i];
    SCOPED_TRACE(rows[i].name);
    EXPECT_STREQ(c.name, rows[i].name);
    EXPECT_STREQ(c.label, rows[i].label);
    EXPECT_STREQ(c.group, rows[i].group);
    EXPECT_EQ((s.*c.member)[0], rows[i].r);
    EXPECT_EQ((s.*c.member)[1], rows[i].g);
    EXPECT_EQ((s.*c.member)[2], rows[i].b);
  }
}

// Describe, instance creation and renders may all make the first call at once.
TEST(SceneTables, ConcurrentFirstCallsShareOneList) {
  // Each thread stores the addresses it receives, and they are compared afterwards with those seen
  // by the main thread. Nothing in this body touches the lists before the threads start, so when
  // the test runs alone the first calls can overlap.
  constexpr int threads = 8;
  std::vector<const void*> seen(3 * threads);
  {
    // jthread joins in its destructor, so leaving this block waits for the threads. Without the
    // block, the loop below could read seen while it is still being written.
    std::vector<std::jthread> pool;
    for (int i = 0; i < threads; ++i) {
      pool.emplace_back([&seen, i] {
        // Thread i writes only slots 3i to 3i + 2, for example 21 to 23 for thread 7. Separate
        // elements need no lock, and the vector already has its full size.
        seen[3 * i] = &controls();
        seen[3 * i + 1] = &colors();
        seen[3 * i + 2] = &presetNames();
      });
    }
  }
  for (int i = 0; i < threads; ++i) {
    EXPECT_EQ(seen[3 * i], &controls());
    EXPECT_EQ(seen[3 * i + 1], &colors());
    EXPECT_EQ(seen[3 * i + 2], &presetNames());
  }
  EXPECT_EQ(controls().size(), 150u);
  // Equal addresses would not reveal a list built from unfinished parts, so the sizes are checked
  // too, including the preset options inside the first control.
  EXPECT_EQ(controls().front().options.size(), presetNames().size());
}

}  // namespace
}  // namespace planets
