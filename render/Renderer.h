#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "render/SimdPath.h"
#include "scene/Frame.h"
#include "scene/Settings.h"
#include "scene/Vector.h"

namespace planets {

class CloudSunEdge;
class DensityOccupancy;

// The per-render object: a validated copy of the scene, the geometry derived
// from it, and the maps the preparation passes attach. Built once per window
// by render(), read-only once the constructor has returned, so pixel(),
// sample() and every shading function may run on many threads at once.
//
// One class in many files: each member function is defined in the file of its
// concern, named in the comment that heads its group below. The data members
// keep their declaration order (destruction runs in reverse).
class Renderer {
 public:
  // Map and record types; each is defined beside the pass that builds it.
  struct SurfaceMap;
  struct GasHeightMap;
  struct Pyramid;
  struct PreparedGrids;

  // An elliptical vortex on the unit sphere; (centre, east, north) is an
  // orthonormal frame, radii and strength are angles in radians.
  struct Vortex {
    V centre;
    V east;
    V north;
    double radiusA = 0;
    double radiusB = 0;
    double strength = 0;
    double cosReach = 0;
  };

  // One texel of the weather grid: low-cloud coverage (0 to 1), convective
  // development (0 to 1), cirrus density (0 to the cirrus setting), cloud-top
  // relief (not clamped), the storm-core strength of "Sunlit storm tops" and
  // that strength gathered from the west. Four doubles and two floats.
  struct CloudCell {
    double coverage = 0;
    double convection = 0;
    double cirrusAmount = 0;
    double topRelief = 0;
    float stormTop = 0;
    float stormTopSpread = 0;
  };

  // The air's local optical properties at one altitude, per planet radius:
  // the RGB extinction and the RGB scattering already weighted by the two
  // phase values the caller passed.
  struct AirSample {
    V extinction;
    V scatter;
  };

  // The ring's light at one radius: premultiplied radiance towards the
  // viewer, the ambient fill, and the opacity along the view and sun rays.
  struct RingLight {
    V direct;
    V ambientLight;
    double alpha = 0;
    double sunOpacity = 0;
  };

  // One moon: placement in planet radii (world frame), its own nested
  // renderer and the planet's light on it.
  struct MoonBody {
    V centre;
    double radius = 0;
    double brightness = 1;
    V tint{1, 1, 1};
    std::unique_ptr<Renderer> renderer;
    std::vector<V> planetshineGrid;
  };

  // Construction: validation, geometry and the pass sequence (render/Render.cpp)
  Renderer(const Settings& settings, const Frame& frame, const std::function<void()>& progress);
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;
  void prepare();

  // Reused preparation (render/PreparedGrids.cpp). The grids of the last six
  // passes (cloud sun, cloud shadows, cloud light, sky irradiance,
  // reflections, planetshine) are kept process-wide under a key of every
  // setting and frame field a preparation pass reads. findPreparedGrids
  // looks this renderer's key up and, on a miss, drops the stale entry
  // before anything is built; attachPreparedGrids takes a hit's grids in
  // place of those passes; keepPreparedGrids caches the grids they built.
  std::shared_ptr<const PreparedGrids> findPreparedGrids() const;
  void attachPreparedGrids(const PreparedGrids& grids);
  void keepPreparedGrids() const;

  // Coordinate frames and footprint (render/Frames.cpp)
  V toLocal(V v) const;
  V toWorld(V v) const;
  V toWeather(V v) const;
  V fromWeather(V v) const;
  double surfaceFootprint(V n) const;

  // Noise basis: footprint-faded fractal noise and the terrain height (render/Noise.cpp).
  // A footprint of 0 or less means the renderer's own footprint.
  double fbm(V p, int octaves, double sampleFootprint = 0) const;
  double baseElevation(V p, double sampleFootprint = 0) const;

  // Lat-long map pyramids (render/Pyramid.cpp). makePyramid shares level0
  // (layers * (width/2 + 1) * width floats; width a power of two from 16 up)
  // and builds the halved levels in parallel; samplePyramid reads the levels
  // that match the footprint (0 or less reads level 0).
  // Throws std::logic_error for any other width or a level 0 of the wrong size.
  std::shared_ptr<const Pyramid> makePyramid(std::shared_ptr<const std::vector<float>> level0,
                                             int width, int layers) const;
  double samplePyramid(const Pyramid& pyramid, V direction, double layer, double footprint) const;

  // Surface map and its cache (render/surface/SurfaceMap.cpp). The pass sets
  // surfaceMap for cratered and icy worlds, from the process-wide cache or
  // from buildSurfaceMap, which always builds a fresh map.
  void prepareSurface();
  std::shared_ptr<const SurfaceMap> buildSurfaceMap() const;

  // Surface fields, relief and terrain shadowing (render/surface/SurfaceFields.cpp).
  // p is a unit body-frame direction; a footprint of 0 or less means the
  // renderer's own, except in the step sizes of surfaceNormal and
  // terrainVisibility, which take the argument as it is.
  V surfaceFields(V p, double sampleFootprint) const;
  double elevation(V p, double sampleFootprint) const;
  V surfaceNormal(V p, double sampleFootprint, double flat) const;
  double terrainVisibility(V p, V sun, double sampleFootprint) const;

  // Pixel integration and colour finish (render/Pixel.cpp)
  Pixel pixel(double x, double y) const;

  // Ray sampling and layer compositing (render/Sampling.cpp)
  Pixel sample(double x, double y, double fx, double fy) const;

  // Surface materials (render/surface/Materials.cpp). materialAt gives the
  // graded albedo at a unit body-frame direction, with the elevation and the
  // water fraction (0 land, 1 open water) there; variedMaterial varies a
  // colour by region at a strength from 0 to 1, never below 0 in any channel.
  V materialAt(V p, double& elevationOut, double& waterOut, double sampleFootprint) const;
  V variedMaterial(V colour, V p, double strength, double sampleFootprint) const;

  // Ring system (render/Rings.cpp). The pass tabulates the ring along its
  // radius when the rings are on; without it every look-up answers "no
  // ring". filteredRing averages the records over [rho - width/2, rho +
  // width/2] (a width near 0 point-samples); ringLookup reads a radial level
  // chain over [ringInner, ringOuter] at a footprint (0 or less: the
  // renderer's); ringShadow(p) is the sunlight passing the ring towards the
  // world point p, ringShadow(p, d) the ring's transmittance along the ray
  // p + t d, t > 0.001. Radii and widths are in planet radii.
  void prepareRings();
  RingLight filteredRing(double rho, double width) const;
  double ringLookup(const std::vector<std::vector<float>>& levels, double rho,
                    double sampleFootprint) const;
  double ringDensity(double rho, double sampleFootprint) const;
  double ringShadow(V p) const;
  double ringShadow(V p, V d) const;

  // Moons (render/Moons.cpp). The pass places the active moons for the
  // frame's time and builds each one's nested renderer. moonVisibility is
  // the fraction of the sun's disc in direction d that the moons leave
  // visible from p, moonRayVisibility whether the ray p + t d misses every
  // moon; `except` names a moon to leave out (-1 none). shadeMoon is the
  // linear radiance of moon k at the unit offset q (world frame) from its
  // centre.
  void prepareMoons();
  double moonVisibility(V p, V d, int except) const;
  double moonRayVisibility(V p, V d, int except) const;
  V shadeMoon(int k, V q) const;

  // Planetshine (render/Planetshine.cpp): the pass fills each moon's grid of
  // the planet's light; planetIrradiance reads moon k's grid at a unit world
  // normal, black without one.
  void preparePlanetshine();
  V planetIrradiance(int k, V n) const;

  // Sky irradiance (render/surface/SkyIrradiance.cpp). The pass fills
  // skyGrid, a solar grid of the sky light falling on the ground, for worlds
  // with air or clouds that are lit and not gas giants; skyDiffuse reads it
  // as the cosine-weighted mean sky radiance over the hemisphere around a
  // world normal, black without a grid.
  void prepareSkyIrradiance();
  V skyDiffuse(V n) const;

  // Water and sun glint (render/surface/Water.cpp). oceanSlopes gives, at a
  // unit body-frame direction, the wind (unit, world frame) and the wave
  // slope widths along and across it; oceanSun the sun glint towards the
  // viewer at the world point p, local being the same point in the body frame.
  void oceanSlopes(V p, V& wind, double& sx, double& sy) const;
  V oceanSun(V p, V local) const;

  // Ocean reflections (render/surface/OceanReflections.cpp). reflectedSky is
  // the sunlight scattered once by air and cloud towards o along the unit
  // direction d (o just above the ground, world frame), without a ground
  // test. sampleReflectedEnvironment averages it over `count` wave facets
  // mirroring the viewer at the world normal n (local: the same in the body
  // frame). The pass fills reflectionGrid with that on the cells facing the
  // viewer; oceanEnvironment reads it at a unit body-frame normal, black
  // without a grid.
  V reflectedSky(V o, V d) const;
  V sampleReflectedEnvironment(V n, V local, int count) const;
  void prepareReflections();
  V oceanEnvironment(V local) const;

  // Planet body shading (render/BodyShading.cpp): the unpremultiplied linear
  // colour of the body point p (world frame, unit, p.z > 0).
  V shadeBody(V p) const;

  // Atmosphere (render/volume/Atmosphere.cpp). The pass builds airDepthTable
  // (or takes it from the process-wide cache) for worlds with air. airAtPhase
  // gives the air's coefficients at an altitude with the caller's Rayleigh
  // and aerosol phase values, airAt with the standard phase values for the
  // cosine of the scattering angle. airOpticalDepth integrates the RGB
  // optical depth from a point along a unit direction to the top of the air;
  // lookupAirDepth reads the same through the table (integrating without
  // one); interpolateAir reads the table at a radius, an elevation and the
  // row's horizon elevation. sunTransmission is the RGB transmittance of
  // sunlight reaching p from a sun in the unit direction `sun` (the
  // renderer's sun in the one-argument form, p then in the world frame), the
  // visible part of the sun's disc above the horizon included.
  void prepareAtmosphere();
  AirSample airAtPhase(double altitude, double rayleighPhase, double aerosolPhase) const;
  AirSample airAt(double altitude, double cosine) const;
  V airOpticalDepth(V point, V direction) const;
  V lookupAirDepth(V point, V direction) const;
  V interpolateAir(double radius, double elevation, double lowestElevation) const;
  V sunTransmission(V p, V sun) const;
  V sunTransmission(V p) const;

  // View-ray march through cloud and air (render/volume/ViewRayMarch.cpp):
  // the premultiplied colour `in` behind the shell on the view ray through
  // the image-plane point (x, y) (planet radii, world frame), seen through
  // the air and cloud shell. inscatterScale scales the scattered light and
  // the opacity; dayWeight (0 to 1) fades both where the sun is below the
  // local horizon. atmosphereLayer is the same march under the name the
  // sampler uses for worlds without a cloud layer.
  Pixel participatingMedia(Pixel in, double x, double y, double inscatterScale,
                           double dayWeight) const;
  Pixel atmosphereLayer(Pixel in, double x, double y, double inscatterScale,
                        double dayWeight) const;

  // Cloud colour (render/surface/Materials.cpp): the graded single-scattering
  // albedo of the cloud at a body-frame point at cloud altitude, tinted a
  // little by the weather's convection and by the altitude.
  V cloudAlbedo(V p) const;

  // Cloud sun transmittance (render/volume/CloudSun.cpp). cloudSunDepth is
  // the cloud optical depth from a world point along a unit world direction
  // (towards the sun in the two-argument form), marched in `steps` steps
  // through the two cloud shells and cut where the ray meets the ground;
  // cloudShadow is the clouds' sun visibility at a world point, averaged over
  // the sun's disc. prepareCloudSun stores the transmittance towards the sun
  // at every voxel of the density volume (cloudSun) and a mask of where it
  // changes fast (cloudSunEdge, in the compact form of
  // render/volume/CloudSunEdge.h); cachedCloudSun reads them at a body-frame
  // point and marches exactly where the grid is not to be trusted.
  double cloudSunDepth(V p, int steps, V d) const;
  double cloudSunDepth(V p, int steps) const;
  double cloudShadow(V p) const;
  void prepareCloudSun();
  double cachedCloudSun(V p) const;

  // Cloud shadow map and filtered density (render/volume/CloudShadows.cpp).
  // prepareCloudShadows maps cloudShadow over the ground into
  // cloudShadowPyramid; filteredCloudShadow reads it at a world point,
  // filtered to a footprint (cloudShadow itself without a map);
  // filteredCloudDensity is the density at a body-frame point read from the
  // density pyramid at the footprint's level.
  void prepareCloudShadows();
  double filteredCloudShadow(V p, double sampleFootprint) const;
  double filteredCloudDensity(V p, double sampleFootprint) const;

  // Cloud light grid (render/volume/CloudLight.cpp). The pass fills
  // cloudLight, a layered solar grid over the cloud shell of the mean
  // radiance of light scattered once or more by cloud (and bounced from the
  // ground), for clouded worlds with light or lava. lookupLight reads a table
  // of the grid's layout trilinearly at a sun-frame point; cloudIndirect
  // reads cloudLight smoothly at a body-frame point, black without a grid;
  // groundRadiance is the light leaving the ground at a world point on the
  // unit sphere.
  void prepareCloudLighting();
  V lookupLight(const std::vector<V>& table, V point) const;
  V cloudIndirect(V p) const;
  V groundRadiance(V p) const;

  // Vortex lists and vortex warp (render/volume/Vortex.cpp). prepareWeather
  // rebuilds gasVortices (the storm, then 72 band eddies) and
  // weatherVortices (9 cyclones) on every render, then the weather grid.
  // warpVortices swirls a unit direction through a list, vortex after
  // vortex, and returns a unit direction; directions outside every vortex's
  // reach come back unchanged.
  void prepareWeather();
  V warpVortices(V p, const std::vector<Vortex>& list) const;

  // Weather fields, the weather grid and its cache (render/volume/Weather.cpp).
  // cloudFields evaluates the six weather fields at a unit weather-frame
  // direction. prepareWeatherGrid sizes the grid and sets cloudCellGrid for
  // clouded worlds that are not gas giants, from the process-wide cache or
  // from buildWeatherGrid, which always builds a fresh grid of
  // cellColumns x cellRows cells, storm tops spread. cloudKey is the row of
  // settings that shapes the grid, with two sizes of the caller's grid.
  // cloudLookup interpolates all six fields at a weather-frame direction of
  // any length (zeros without a grid); cloudDensity and cirrusDensity are
  // its coverage and cirrus amount.
  CloudCell cloudFields(V p) const;
  void prepareWeatherGrid();
  std::shared_ptr<const std::vector<CloudCell>> buildWeatherGrid() const;
  std::array<double, 15> cloudKey(double a1, double a2) const;
  CloudCell cloudLookup(V d) const;
  double cloudDensity(V d) const;
  double cirrusDensity(V d) const;

  // Cloud density field (render/volume/CloudDensity.cpp): the density in
  // [0, 1] at a weather-frame point (planet radii), from the weather grid;
  // 0 outside the cloud shell's altitudes 0.16 to 1.5 cloud heights.
  double cloudDensityRaw(V p) const;

  // Cloud density volume and its cache (render/volume/CloudVolume.cpp). The
  // pass sizes the volume and sets densityVolume, maxCloudDensity and
  // densityPyramid for clouded worlds that are not gas giants, from the
  // process-wide cache (where a large volume waits packed) or from
  // buildDensityVolume, which always samples the field afresh and gives the
  // largest voxel value; densityOccupancy marks where reads meet only zeros
  // (render/volume/DensityOccupancy.h), and densityPath is the path a read's
  // first stages and tests take (both read the same bits). cloudVolumeDensity
  // is the unfiltered trilinear density at a body-frame point: 0 without a
  // volume and at or outside the first and last layers; cloudVolumeDensities
  // the same at `count` points at once, given by their coordinates.
  void prepareDensityVolume();
  std::shared_ptr<const std::vector<float>> buildDensityVolume(double& largest) const;
  double cloudVolumeDensity(V p) const;
  void cloudVolumeDensities(const double* x, const double* y, const double* z, int count,
                            double* densities) const;

  // Gas-giant colour (render/volume/GasColor.cpp): the deck albedo at a unit
  // body-frame direction, linear RGB, not clamped. A footprint of 0 or less
  // means the renderer's own.
  V gasColor(V p, double sampleFootprint) const;

  // Gas cloud-top relief (render/volume/GasRelief.cpp). The pass sets
  // gasHeightMap for gas giants with relief, from the process-wide cache or
  // from buildGasHeightMap, which always builds a fresh map. gasHeight reads
  // the map's levels that match the footprint (gasHeightRaw, the unfiltered
  // noise height, without a map); gasNormal is the deck normal, p itself
  // without relief.
  void prepareGasHeight();
  std::shared_ptr<const GasHeightMap> buildGasHeightMap() const;
  double gasHeightRaw(V p, double sampleFootprint) const;
  double gasHeight(V p, double sampleFootprint) const;
  V gasNormal(V p, double sampleFootprint) const;

  // Data members, in declaration order.
  std::function<void()> progress;
  Settings settings;
  Frame frame;
  V sunDirection;
  V ringNormal;
  double radiusPixels = 0;
  double footprint = 0;
  bool balancedGas = false;
  V sunFrameX;
  V sunFrameZ;
  std::array<V, 3> bodyAxes{};
  double cloudCos = 1;
  double cloudSin = 0;
  std::shared_ptr<const SurfaceMap> surfaceMap;
  std::vector<Vortex> gasVortices;
  std::vector<Vortex> weatherVortices;
  std::shared_ptr<const GasHeightMap> gasHeightMap;
  std::shared_ptr<const std::vector<CloudCell>> cloudCellGrid;
  int cellColumns = 0;
  int cellRows = 0;
  std::shared_ptr<const std::vector<float>> densityVolume;
  int volumeColumns = 0;
  int volumeRows = 0;
  int volumeLayers = 0;
  double maxCloudDensity = 0;
  std::shared_ptr<const Pyramid> densityPyramid;
  std::shared_ptr<const DensityOccupancy> densityOccupancy;
  SimdPath densityPath = bestSimdPath();
  std::shared_ptr<const Pyramid> cloudShadowPyramid;
  std::vector<V> cloudLight;
  int lightColumns = 0;
  int lightRows = 0;
  int lightLayers = 0;
  std::array<MoonBody, 3> moons;
  int activeMoons = 0;
  std::vector<V> reflectionGrid;
  int reflectionColumns = 0;
  int reflectionRows = 0;
  std::vector<V> skyGrid;
  int skyColumns = 0;
  int skyRows = 0;
  std::shared_ptr<const std::vector<float>> cloudSun;
  std::shared_ptr<const CloudSunEdge> cloudSunEdge;
  std::shared_ptr<const std::vector<V>> airDepthTable;
  std::vector<std::vector<float>> ringDepthLevels;
  std::vector<RingLight> ringLight;
  std::vector<RingLight> ringLightIntegral;
  double ringSpanX = 0;
  double ringSpanY = 0;
  double ringShear = 0;
  double ringAspect = 1;
  double ringFootprint = 0;
  double shellRadius = 1;
};

// Renders the window [x0, x0 + width) x [y0, y0 + height) of output pixels
// into out (row-major, width * height pixels, row 0 the window's lowest row).
// fractionDone, when given, hears the fraction of the window's pixels
// finished, on the calling thread only: 0 before the preparation (1 for an
// empty window), then each time it has grown as runs of pixels finish,
// exactly 1 once the last has.
// Throws std::invalid_argument for a bad buffer, settings or frame, and
// whatever progress or fractionDone throws.
void render(const Settings& settings, const Frame& frame, int x0, int y0, int width, int height,
            Pixel* out, const std::function<void()>& progress,
            const std::function<void(double fraction)>& fractionDone = {});

}  // namespace planets
