/*
 * Builds the complete settings of a numbered scene preset and lists the presets' names. Each
 * recipe is a function that writes just the values in which its scene differs from a starting
 * scene, which is either the defaults or another preset. preset() creates the starting scene,
 * applies the recipe over it and records the index last. Values a recipe does not mention are
 * therefore inherited, and a change to a base also reaches the presets built on it.
 */
#include "scene/Presets.h"

#include <iterator>
#include <stdexcept>

namespace planets {

namespace {

// Taking the array by reference to exactly three elements makes a colour of another size, or a
// bare pointer, fail to compile.
void rgb(double (&c)[3], double r, double g, double b) {
  c[0] = r;
  c[1] = g;
  c[2] = b;
}

// Empty on purpose: the default settings are this scene, so a changed default changes this preset
// and Earth, which starts from it.
void earthlikeOcean(Settings&) {}

// Mercury starts from this scene and relies on its zero sea, ice, clouds and atmosphere, which it
// does not set again.
void crateredMoon(Settings& s) {
  s.seed = 61;
  s.relief = 0.65;
  s.sea = 0;
  s.ice = 0;
  s.craters = 0.85;
  s.regolith = 1;
  rgb(s.low, 0.11, 0.105, 0.1);
  rgb(s.high, 0.48, 0.46, 0.42);
  s.clouds = 0;
  s.atmosphere = 0;
}

void redDesert(Settings& s) {
  s.seed = 17;
  s.sea = 0;
  s.ice = 0.12;
  s.craters = 0.22;
  s.regolith = 0.7;
  s.basins = 0;
  rgb(s.low, 0.18, 0.052, 0.021);
  rgb(s.high, 0.62, 0.27, 0.11);
  s.clouds = 0.04;
  s.atmosphere = 0.12;
  rgb(s.atmoColor, 0.7, 0.25, 0.08);
}

// Reaches three further presets: the ringed giant calls it, Jupiter uses it as its base, and
// Saturn gets it through the ringed giant.
void bandedGasGiant(Settings& s) {
  s.kind = 1;
  s.seed = 39;
  s.relief = 0;
  s.sea = 0;
  s.ice = 0;
  s.hueVariation = 0.6;
  s.saturationVariation = 0.6;
  s.stormSize = 0.14;
  s.cirrus = 0;
  s.storm = 0.85;
  // In degrees, which the weather pass converts to radians.
  s.stormLongitude = -28;
  rgb(s.low, 0.3, 0.19, 0.12);
  rgb(s.high, 0.78, 0.74, 0.66);
  s.clouds = 0;
  s.atmosphere = 0.18;
  s.atmoHeight = 0.002;
  rgb(s.atmoColor, 0.25, 0.42, 0.7);
}

// The banded giant's values with paler, hazier belts and rings.
void ringedGiant(Settings& s) {
  // Called first so that the assignments below win, as with the seed, which goes from 39 to 46. It
  // is a plain call and not a base in the table because Saturn is based on this preset, and a base
  // may not have a base itself.
  bandedGasGiant(s);
  s.seed = 46;
  s.gasColorVariation = 0.3;
  rgb(s.gasWarm, 0.52, 0.38, 0.2);
  rgb(s.gasCool, 0.28, 0.32, 0.34);
  s.gasContrast = 0.32;
  s.gasHaze = 0.6;
  s.aerosol = 0.25;
  s.bands = 18;
  s.turbulence = 0.18;
  s.storm = 0.1;
  rgb(s.low, 0.46, 0.36, 0.23);
  rgb(s.high, 0.77, 0.67, 0.47);
  s.atmosphere = 0.35;
  s.atmoHeight = 0.003;
  s.rings = 1;
}

// Does not build on the banded giant, so the storm's size and position, for example, stay at the
// defaults. Uranus and Neptune start from here.
void blueIceGiant(Settings& s) {
  s.kind = 1;
  s.seed = 83;
  s.sea = 0;
  s.ice = 0;
  s.gasColorVariation = 0.3;
  rgb(s.gasWarm, 0.07, 0.28, 0.42);
  rgb(s.gasCool, 0.04, 0.13, 0.34);
  s.gasContrast = 0.25;
  s.gasHaze = 0.7;
  s.cirrus = 0;
  s.turbulence = 0.18;
  s.storm = 0.15;
  rgb(s.low, 0.025, 0.14, 0.29);
  rgb(s.high, 0.18, 0.48, 0.65);
  s.clouds = 0;
  s.atmosphere = 0.45;
  s.atmoHeight = 0.003;
}

void frozenOcean(Settings& s) {
  s.kind = 2;
  s.seed = 91;
  s.sea = 0.25;
  s.ice = 0.8;
  s.craters = 0.1;
  s.regolith = 0.7;
  s.basins = 0;
  rgb(s.low, 0.12, 0.24, 0.3);
  rgb(s.high, 0.72, 0.86, 0.88);
  rgb(s.ocean, 0.02, 0.08, 0.16);
  s.clouds = 0.08;
  s.atmosphere = 0.1;
}

void volcanicWorld(Settings& s) {
  s.kind = 3;
  s.seed = 42;
  s.relief = 0.8;
  s.sea = 0;
  s.ice = 0;
  s.regolith = 0.5;
  s.basins = 0;
  rgb(s.low, 0.016, 0.012, 0.009);
  rgb(s.high, 0.15, 0.075, 0.025);
  s.clouds = 0.14;
  rgb(s.cloudColor, 0.2, 0.13, 0.09);
  s.atmosphere = 0.22;
  rgb(s.atmoColor, 1, 0.18, 0.01);
  s.emission = 2.5;
}

void cloudCoveredVenus(Settings& s) {
  s.seed = 28;
  s.sea = 0;
  s.ice = 0;
  s.cloudStructure = 0.35;
  s.cirrus = 0;
  s.cloudDepth = 9;
  s.aerosol = 0.65;
  // Full cloud switches the weather fields entirely to their overcast form, with coverage between
  // 0.65 and 0.95. Venus inherits this amount.
  s.clouds = 1;
  s.cloudScale = 4;
  rgb(s.cloudColor, 0.83, 0.65, 0.35);
  s.atmosphere = 1.2;
  s.atmoHeight = 0.007;
  rgb(s.atmoColor, 0.85, 0.48, 0.15);
}

void alienVioletOcean(Settings& s) {
  s.seed = 137;
  rgb(s.low, 0.14, 0.025, 0.22);
  rgb(s.high, 0.52, 0.24, 0.42);
  rgb(s.ocean, 0.012, 0.14, 0.17);
  rgb(s.atmoColor, 0.45, 0.16, 0.9);
  s.rings = 1;
  s.ringFollow = 0;
  s.ringOuter = 1.7;
  s.ringOpacity = 0.25;
  s.ringPitch = -23;
  rgb(s.ringColor, 0.42, 0.32, 0.6);
}

void titanHaze(Settings& s) {
  s.seed = 44;
  s.sea = 0.1;
  s.ice = 0;
  s.cloudStructure = 0.2;
  s.cirrus = 0;
  s.cloudDepth = 8;
  rgb(s.low, 0.14, 0.07, 0.02);
  // Just above 0.82, where the overcast form begins to blend in, so its share here is only about
  // 0.07 and the cloud pattern still shows.
  s.clouds = 0.85;
  rgb(s.cloudColor, 0.65, 0.32, 0.07);
  s.atmosphere = 1.4;
  s.atmoHeight = 0.018;
  rgb(s.atmoColor, 0.85, 0.36, 0.06);
}

void airlessIronWorld(Settings& s) {
  s.seed = 205;
  s.relief = 0.8;
  s.sea = 0;
  s.ice = 0;
  s.craters = 0.55;
  s.regolith = 1;
  s.basins = 0.3;
  rgb(s.low, 0.08, 0.085, 0.09);
  rgb(s.high, 0.3, 0.34, 0.38);
  s.clouds = 0;
  s.atmosphere = 0;
}

// Sets neither clouds nor atmosphere. Both stay at the cratered moon's zero, so no weather grid is
// built.
void mercury(Settings& s) {
  s.seed = 112;
  s.relief = 0.68;
  s.craters = 0.94;
  s.weathering = 0.55;
  s.basins = 0.024;
  s.hueVariation = 0.1;
  rgb(s.low, 0.19, 0.175, 0.158);
  rgb(s.high, 0.32, 0.3, 0.278);
}

void venus(Settings& s) {
  s.seed = 113;
  s.cloudStructure = 0.86;
  s.cirrus = 0.82;
  s.cloudDepth = 9.6;
  // Undoes the profile 1 that comes with the base preset. With 0 the weather fields compute no
  // storm tops.
  s.cloudProfile = 0;
  s.cloudBillowing = 0.18;
  s.cloudErosion = 0.05;
  s.cloudCells = 0.12;
  rgb(s.low, 0.66, 0.56, 0.38);
  rgb(s.high, 0.87, 0.8, 0.62);
  s.cloudScale = 4.5;
  s.cloudHeight = 0.009;
  rgb(s.cloudColor, 0.99, 0.94, 0.78);
  rgb(s.atmoColor, 0.9, 0.78, 0.6);
}

// Keeps the default seed and, through the first preset, cloud profile 0.
void earth(Settings& s) {
  s.relief = 0.22;
  s.ice = 0.11;
  s.geography = 1;
  s.cirrus = 0.3;
  s.cloudDepth = 3.3;
  rgb(s.low, 0.042, 0.102, 0.03);
  rgb(s.high, 0.38, 0.29, 0.16);
  rgb(s.ocean, 0.009, 0.057, 0.17);
  s.clouds = 0.4;
}

void mars(Settings& s) {
  s.seed = 115;
  s.ice = 0.064;
  s.craters = 0.045;
  s.regolith = 0.56;
  s.weathering = 0.74;
  s.basins = 0.12;
  rgb(s.low, 0.19, 0.08, 0.045);
  rgb(s.high, 0.57, 0.26, 0.12);
  // Below 0.1 the weather fields also fade the cover: an amount of 0.025 scales it by about 0.16.
  s.clouds = 0.025;
  rgb(s.cloudColor, 0.89, 0.83, 0.72);
  s.atmosphere = 0.1;
}

// The gas kind and the absence of clouds come from the banded giant.
void jupiter(Settings& s) {
  s.seed = 116;
  rgb(s.gasWarm, 0.62, 0.23, 0.12);
  rgb(s.gasCool, 0.44, 0.41, 0.36);
  s.gasHaze = 0.13;
  s.stormSize = 0.18;
  s.bands = 13;
  s.storm = 0.9;
  s.stormLongitude = -10;
  s.stormLatitude = -21;
  rgb(s.low, 0.38, 0.215, 0.12);
  rgb(s.high, 0.88, 0.77, 0.63);
}

// The rings themselves are switched on by the ringed giant. The values below just reshape them.
void saturn(Settings& s) {
  s.seed = 117;
  s.hueVariation = 0.23;
  s.saturationVariation = 0.26;
  s.valueVariation = 0.14;
  s.gasCloudRelief = 0.27;
  s.gasColorVariation = 0.39;
  rgb(s.gasCool, 0.37, 0.43, 0.47);
  s.zonalHaze = 0.83;
  s.gasContrast = 0.44;
  s.gasHaze = 0.48;
  s.turbulence = 0.24;
  s.storm = 0.055;
  rgb(s.low, 0.42, 0.32, 0.205);
  rgb(s.high, 0.85, 0.76, 0.56);
  s.ringStructure = 1;
  s.ringInner = 1.24;
  s.ringOuter = 2.27;
  s.ringOpacity = 1.12;
  s.ringGap = 0.735;
  s.ringGapWidth = 0.075;
  rgb(s.ringColor, 0.76, 0.7, 0.58);
}

void uranus(Settings& s) {
  s.seed = 118;
  s.gasCloudRelief = 0.1;
  s.gasColorVariation = 0.08;
  rgb(s.gasWarm, 0.35, 0.65, 0.68);
  rgb(s.gasCool, 0.37, 0.67, 0.75);
  s.gasContrast = 0.085;
  s.gasHaze = 0.82;
  s.bands = 9;
  s.turbulence = 0.12;
  // The storm's vortex still enters the list, but with strength 0 it turns nothing.
  s.storm = 0;
  rgb(s.low, 0.33, 0.64, 0.69);
  rgb(s.high, 0.47, 0.78, 0.8);
  rgb(s.atmoColor, 0.43, 0.78, 0.8);
}

void neptune(Settings& s) {
  s.seed = 119;
  s.gasCloudRelief = 0.23;
  s.gasColorVariation = 0.17;
  rgb(s.gasWarm, 0.27, 0.53, 0.63);
  rgb(s.gasCool, 0.19, 0.42, 0.61);
  s.gasContrast = 0.28;
  s.gasHaze = 0.44;
  s.bands = 10;
  s.storm = 0.22;
  s.stormLongitude = -8;
  s.stormLatitude = -28;
  rgb(s.low, 0.21, 0.43, 0.57);
  rgb(s.high, 0.39, 0.66, 0.76);
  rgb(s.atmoColor, 0.32, 0.61, 0.8);
}

// Negative, so it cannot be mistaken for a position in the table.
constexpr int fromDefaults = -1;

// A preset's own values and the scene they are written over: the defaults,
// or the complete scene of a base preset (never itself derived).
struct Recipe {
  const char* name;
  // A position in recipes, or fromDefaults.
  int base;
  void (*apply)(Settings&);
};

// A row's position is its preset index, and the bases refer to rows by position. New rows belong
// at the end: one inserted earlier would renumber the presets after it and could point a base at
// the wrong scene.
constexpr Recipe recipes[] = {
    {"Earthlike ocean", fromDefaults, earthlikeOcean},
    {"Cratered moon", fromDefaults, crateredMoon},
    {"Red desert", fromDefaults, redDesert},
    {"Banded gas giant", fromDefaults, bandedGasGiant},
    {"Ringed giant", fromDefaults, ringedGiant},
    {"Blue ice giant", fromDefaults, blueIceGiant},
    {"Frozen ocean", fromDefaults, frozenOcean},
    {"Volcanic world", fromDefaults, volcanicWorld},
    {"Cloud-covered Venus", fromDefaults, cloudCoveredVenus},
    {"Alien violet ocean", fromDefaults, alienVioletOcean},
    {"Titan haze", fromDefaults, titanHaze},
    {"Airless iron world", fromDefaults, airlessIronWorld},
    {"Mercury", 1, mercury},
    {"Venus", 8, venus},
    {"Earth", 0, earth},
    {"Mars", 2, mars},
    {"Jupiter", 3, jupiter},
    {"Saturn", 4, saturn},
    {"Uranus", 5, uranus},
    {"Neptune", 5, neptune},
};

// Evaluated at compile time, so a preset based on a derived one, or on itself, stops the build. So
// does a base beyond the table, because reading outside an array is not allowed in a constant
// expression. This keeps the recursion in preset() to one step.
constexpr bool basesAreUnderived() {
  for (const Recipe& r : recipes) {
    if (r.base != fromDefaults && recipes[r.base].base != fromDefaults) return false;
  }
  return true;
}
static_assert(basesAreUnderived());

}  // namespace

const std::vector<std::string>& presetNames() {
  // Built once on first use, and the returned reference stays valid until the program ends.
  static const std::vector<std::string> n = [] {
    std::vector<std::string> names;
    names.reserve(std::size(recipes));
    for (const Recipe& r : recipes) names.emplace_back(r.name);
    return names;
  }();
  return n;
}

Settings preset(int index) {
  // The negative test comes first, since the cast would turn a negative index into a huge one.
  if (index < 0 || static_cast<std::size_t>(index) >= presetNames().size()) {
    throw std::invalid_argument("Unknown planet preset");
  }
  const Recipe& recipe = recipes[index];
  Settings s;
  if (recipe.base == fromDefaults) {
    // Only the Earthlike default keeps the soft twilight profile; a derived
    // preset inherits its base's.
    s.cloudProfile = index != 0 ? 1 : 0;
  } else {
    // Copies the base's finished scene, including its preset number.
    s = preset(recipe.base);
  }
  recipe.apply(s);
  // Must follow the copy from the base. For Mercury, index 12, the scene arrives with preset 1
  // from the cratered moon and would otherwise keep it.
  s.preset = index;
  return s;
}

}  // namespace planets
