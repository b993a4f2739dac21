#pragma once

#include <type_traits>

namespace planets {

// Everything a user can set about one scene: one double per parameter value,
// named after its host parameter. A choice holds its 0-based option index, a
// colour three adjacent doubles r, g, b (linear Rec.709, 0 to 1). Angles are in
// degrees except stormSize (radians). The member initialisers are the
// parameter defaults. Readers reach members by name or through the member
// pointers of controls() and colors(), never by position; validity is checked
// by the renderer against those tables.
struct Settings {
  double preset = 0;  // option index: the preset, see presetNames()
  double kind = 0;  // option index
  double seed = 27;  // seed value
  double centerX = 0.5;  // fraction of the frame width
  double centerY = 0.5;  // fraction of the frame height, from the bottom
  double radius = 0.28;  // fraction of the frame height
  double tilt = -20;  // degrees, in the image plane
  double longitude = 15;  // degrees
  double latitude = 28;  // degrees
  double rotation = 0;  // degrees
  double spin = 0;  // degrees per second
  double scale = 3.2;
  double detail = 0.75;
  double relief = 0.35;
  double sea = 0.55;
  double ice = 0.16;
  double craters = 0;
  double roughness = 0.6;
  double regolith = 0;
  double weathering = 0.35;
  double basins = 0.55;
  double planetshine = 1;  // 1 = modelled strength, 0 = off
  double geography = 0;  // option index
  double terrainDiversity = 0.8;
  double hueVariation = 0.3;
  double saturationVariation = 0.4;
  double valueVariation = 0.25;
  double oceanPatchiness = 0.65;
  double oceanWindAngle = 25;  // degrees
  double oceanWindScale = 7;
  double oceanReflections = 1;  // option index
  double reflectionQuality = 1;  // option index
  double sunDiameter = 0.53;  // degrees (apparent diameter)
  double cloudRotation = 0;  // degrees
  double cloudEvolution = 0;  // cycles
  double cloudEvolutionSpeed = 0;  // cycles per second
  double cloudTintVariation = 0.15;
  double moonCount = 0;  // option index = number of moons
  double moon1Style = 0;  // option index
  double moon1Size = 0.16;  // moon radius in planet radii
  double moon1Distance = 1.8;  // planet radii
  double moon1Orbit = 35;  // degrees
  double moon1Inclination = 55;  // degrees (0 face-on, 90 edge-on)
  double moon1Node = 0;  // degrees
  double moon1Speed = 0;  // degrees per second
  double moon1Rotation = 0;  // degrees
  double moon1Spin = 0;  // degrees per second
  double moon1Tilt = 0;  // degrees, in the image plane
  double moon1Seed = 88;  // seed value
  double moon1Saturation = 100;  // percent
  double moon1Brightness = 1;  // linear multiplier
  double moon1Relief = 1;  // multiplier
  double moon1Craters = 1;  // multiplier
  double moon1Weathering = 0.35;
  double moon1Tint[3] = {1, 1, 1};
  double moon2Style = 0;  // option index
  double moon2Size = 0.1;  // moon radius in planet radii
  double moon2Distance = 2.6;  // planet radii
  double moon2Orbit = 205;  // degrees
  double moon2Inclination = 35;  // degrees (0 face-on, 90 edge-on)
  double moon2Node = 0;  // degrees
  double moon2Speed = 0;  // degrees per second
  double moon2Rotation = 0;  // degrees
  double moon2Spin = 0;  // degrees per second
  double moon2Tilt = 0;  // degrees, in the image plane
  double moon2Seed = 149;  // seed value
  double moon2Saturation = 100;  // percent
  double moon2Brightness = 1;  // linear multiplier
  double moon2Relief = 1;  // multiplier
  double moon2Craters = 1;  // multiplier
  double moon2Weathering = 0.35;
  double moon2Tint[3] = {1, 1, 1};
  double moon3Style = 0;  // option index
  double moon3Size = 0.075;  // moon radius in planet radii
  double moon3Distance = 3.2;  // planet radii
  double moon3Orbit = 150;  // degrees
  double moon3Inclination = 70;  // degrees (0 face-on, 90 edge-on)
  double moon3Node = 0;  // degrees
  double moon3Speed = 0;  // degrees per second
  double moon3Rotation = 0;  // degrees
  double moon3Spin = 0;  // degrees per second
  double moon3Tilt = 0;  // degrees, in the image plane
  double moon3Seed = 210;  // seed value
  double moon3Saturation = 100;  // percent
  double moon3Brightness = 1;  // linear multiplier
  double moon3Relief = 1;  // multiplier
  double moon3Craters = 1;  // multiplier
  double moon3Weathering = 0.35;
  double moon3Tint[3] = {1, 1, 1};
  double renderGamut = 1;  // option index
  double landRoughness = 0.6;
  double gasOpticalDepth = 8;  // optical depth
  double gasCloudRelief = 0.5;
  double surfaceSkyLight = 1;  // 1 = modelled strength
  double materialSaturation = 100;  // percent
  double materialVibrance = 0;  // percent
  double renderSaturation = 100;  // percent
  double renderVibrance = 0;  // percent
  double gasColorVariation = 0.55;
  double gasWarm[3] = {0.52, 0.24, 0.1};
  double gasCool[3] = {0.16, 0.24, 0.3};
  double zonalHaze = 0;
  double gasContrast = 0.7;
  double gasHaze = 0.12;
  double stormSize = 0.18;  // radians (angular half-width)
  double cloudStructure = 0.7;
  double cirrus = 0.25;
  double cloudDepth = 2.8;  // optical depth
  double aerosol = 0.15;
  double ozone = 0.35;
  double cloudProfile = 0;  // option index
  double cloudBillowing = 0.65;
  double cloudErosion = 0.35;
  double cloudCells = 0.8;
  double cloudLighting = 1;  // option index
  double cloudPathQuality = 1;  // option index
  double cloudBounces = 12;  // scattering orders, rounded to a whole number
  double cloudGroundBounce = 1;  // option index
  double bands = 12;
  double turbulence = 0.6;
  double storm = 0.45;
  double stormLongitude = 30;  // degrees
  double stormLatitude = -20;  // degrees
  double low[3] = {0.045, 0.085, 0.025};
  double high[3] = {0.35, 0.29, 0.18};
  double ocean[3] = {0.007, 0.027, 0.085};
  double clouds = 0.42;
  double cloudScale = 7;
  double cloudHeight = 0.0025;  // fraction of the planet radius
  double cloudSpeed = 0;  // degrees per second
  double cloudColor[3] = {0.98, 0.985, 0.99};
  double atmosphere = 0.5;
  double atmoHeight = 0.00125;  // fraction of the planet radius
  double atmoColor[3] = {0.18, 0.42, 1};
  double emission = 0;
  double cities = 0;
  double emissionColor[3] = {1, 0.12, 0.008};
  double ringStructure = 0;  // option index
  double rings = 0;  // option index
  double ringFollow = 1;  // option index
  double ringInner = 1.3;  // planet radii
  double ringOuter = 2.25;  // planet radii
  double ringOpacity = 0.8;  // optical depth
  double ringBands = 160;
  double ringGap = 0.48;  // position between inner (0) and outer (1) edge
  double ringGapWidth = 0.06;  // fraction of the ring width
  double ringPitch = 28;  // degrees (0 edge-on, 90 face-on)
  double ringRoll = -20;  // degrees, in the image plane
  double ringColor[3] = {0.65, 0.52, 0.35};
  double phase = 42;  // degrees (0 full, 90 half, 180 new)
  double lightAngle = 135;  // degrees, counterclockwise from the right
  double intensity = 1.7;  // linear-light multiplier
  double ambient = 0.008;
  double exposure = 0;  // stops
  double lightColor[3] = {1, 0.98, 0.96};
  double scene = 0;  // option index
  double haze = 0.6;
  double opacity = 1;
  double output = 0;  // option index
  double encoding = 0;  // option index
  double quality = 1;  // option index
  double sourceMatte = 0;  // option index
  double invertMask = 0;  // option index
  double skyColor[3] = {0.32, 0.51, 0.78};
};

static_assert(sizeof(Settings) == 192 * sizeof(double));
static_assert(std::is_trivially_copyable_v<Settings>);

}  // namespace planets
