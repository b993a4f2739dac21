#include "render/PreparedGrids.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "render/MapCache.h"
#include "render/Pyramid.h"
#include "render/Renderer.h"
#include "render/volume/CloudSunEdge.h"
#include "scene/Controls.h"

namespace planets {

// The grids of one render, shared immutable between the cache and every
// render that reuses them. The small solar-grid tables are held by value and
// copied into a renderer; the large ones are shared.
struct Renderer::PreparedGrids {
  std::shared_ptr<const std::vector<float>> cloudSun;
  std::shared_ptr<const CloudSunEdge> cloudSunEdge;
  std::shared_ptr<const Pyramid> cloudShadowPyramid;
  std::vector<V> cloudLight;
  int lightColumns = 0;
  int lightRows = 0;
  int lightLayers = 0;
  std::vector<V> skyGrid;
  int skyColumns = 0;
  int skyRows = 0;
  std::vector<V> reflectionGrid;
  int reflectionColumns = 0;
  int reflectionRows = 0;
  std::array<std::vector<V>, 3> planetshineGrids;
};

namespace {

// Settings that no preparation pass reads; every other setting is in the
// key. The planet's place in the frame is read only where a pixel maps onto
// the image plane (Renderer::pixel and sample), the body's own shading terms
// only by shadeBody, the finish only by Renderer::pixel; the preset index and
// the host layer's compositing and encoding never reach the renderer.
constexpr std::array<double Settings::*, 17> unreadControls{
    &Settings::centerX, &Settings::centerY,
    &Settings::cities, &Settings::regolith, &Settings::landRoughness,
    &Settings::renderGamut, &Settings::renderSaturation, &Settings::renderVibrance,
    &Settings::exposure, &Settings::scene, &Settings::haze, &Settings::opacity,
    &Settings::preset, &Settings::output, &Settings::sourceMatte, &Settings::invertMask,
    &Settings::encoding,
};
// The daylight veil's tint, part of the finish.
constexpr double (Settings::*unreadColor)[3] = &Settings::skyColor;

// Room for every setting, the balanced-gas flag and the frame fields the
// passes read: height, render scales, pixel aspect and time. The frame's
// origin and width only place the planet in the image, as its centre does.
// The slots of the settings left out stay 0 at the end.
constexpr std::size_t keySize = sizeof(Settings) / sizeof(double) + 6;
using Cache = MapCache<keySize, std::shared_ptr<const Renderer::PreparedGrids>>;

// One entry, the last render's: a frame of another key drops it before
// building, so two frames' grids never coexist in the cache. The largest
// entry, Final at the largest density volume, is about 700 MB.
constexpr std::uint64_t gridsBudget = std::uint64_t{768} << 20;

Cache& preparedGridsCache() {
  static Cache cache(
      Cache::Limits{.capacity = 1, .byteBudget = gridsBudget, .recheckBeforeInsert = true});
  return cache;
}

std::atomic<std::uint64_t> hits{0};
std::atomic<std::uint64_t> misses{0};

// Keys compare with ==, under which -0 equals +0, yet a zero's sign can
// reach a grid's bits. A zero is stored as the infinity of its sign, which
// no validated value can be.
double keyValue(double v) {
  return v == 0 ? std::copysign(std::numeric_limits<double>::infinity(), v) : v;
}

// The key is built from the renderer's own copy, as the constructor leaves
// it: quality normalised and the emission colour adjusted.
Cache::Key keyOf(const Renderer& r) {
  Cache::Key key{};
  std::size_t n = 0;
  const auto add = [&](double v) { key.at(n++) = keyValue(v); };
  for (const Control& control : controls()) {
    bool unread = false;
    for (double Settings::*member : unreadControls) unread = unread || control.member == member;
    if (!unread) add(r.settings.*control.member);
  }
  for (const ColorControl& color : colors()) {
    if (color.member == unreadColor) continue;
    for (const double v : r.settings.*color.member) add(v);
  }
  add(r.balancedGas ? 1 : 0);
  for (const double v : {r.frame.height, r.frame.renderScaleX, r.frame.renderScaleY,
                         r.frame.pixelAspect, r.frame.seconds}) {
    add(v);
  }
  return key;
}

// Every one of the six passes needs clouds, air or moons, so a scene with
// none of them (a moon's own renderer among them) builds nothing to keep and
// leaves the cache alone.
bool mayBuildGrids(const Settings& s) { return s.clouds > 0 || s.atmosphere > 0 || s.moonCount > 0; }

template <class T>
std::uint64_t bytesOf(const std::vector<T>& v) {
  return static_cast<std::uint64_t>(v.capacity()) * sizeof(T);
}

std::uint64_t bytesOf(const Renderer::PreparedGrids& g) {
  std::uint64_t bytes = bytesOf(g.cloudLight) + bytesOf(g.skyGrid) + bytesOf(g.reflectionGrid);
  if (g.cloudSun) bytes += bytesOf(*g.cloudSun);
  if (g.cloudSunEdge) bytes += g.cloudSunEdge->memory();
  if (g.cloudShadowPyramid) {
    for (const auto& level : g.cloudShadowPyramid->levels) bytes += bytesOf(*level);
  }
  for (const std::vector<V>& grid : g.planetshineGrids) bytes += bytesOf(grid);
  return bytes;
}

bool holdsNothing(const Renderer::PreparedGrids& g) {
  bool empty = !g.cloudSun && !g.cloudSunEdge && !g.cloudShadowPyramid && g.cloudLight.empty() &&
               g.skyGrid.empty() && g.reflectionGrid.empty();
  for (const std::vector<V>& grid : g.planetshineGrids) empty = empty && grid.empty();
  return empty;
}

}  // namespace

std::shared_ptr<const Renderer::PreparedGrids> Renderer::findPreparedGrids() const {
  if (!mayBuildGrids(settings)) return nullptr;
  Cache& cache = preparedGridsCache();
  if (std::optional<std::shared_ptr<const PreparedGrids>> hit = cache.find(keyOf(*this))) {
    ++hits;
    return std::move(*hit);
  }
  ++misses;
  // The stale entry goes before this render builds its own grids, so that
  // the memory of both is never held at once.
  cache.clear();
  return nullptr;
}

void Renderer::attachPreparedGrids(const PreparedGrids& grids) {
  cloudSun = grids.cloudSun;
  cloudSunEdge = grids.cloudSunEdge;
  cloudShadowPyramid = grids.cloudShadowPyramid;
  cloudLight = grids.cloudLight;
  lightColumns = grids.lightColumns;
  lightRows = grids.lightRows;
  lightLayers = grids.lightLayers;
  skyGrid = grids.skyGrid;
  skyColumns = grids.skyColumns;
  skyRows = grids.skyRows;
  reflectionGrid = grids.reflectionGrid;
  reflectionColumns = grids.reflectionColumns;
  reflectionRows = grids.reflectionRows;
  for (std::size_t k = 0; k < moons.size(); ++k) moons[k].planetshineGrid = grids.planetshineGrids[k];
}

void Renderer::keepPreparedGrids() const {
  if (!mayBuildGrids(settings)) return;
  auto grids = std::make_shared<PreparedGrids>();
  grids->cloudSun = cloudSun;
  grids->cloudSunEdge = cloudSunEdge;
  grids->cloudShadowPyramid = cloudShadowPyramid;
  grids->cloudLight = cloudLight;
  grids->lightColumns = lightColumns;
  grids->lightRows = lightRows;
  grids->lightLayers = lightLayers;
  grids->skyGrid = skyGrid;
  grids->skyColumns = skyColumns;
  grids->skyRows = skyRows;
  grids->reflectionGrid = reflectionGrid;
  grids->reflectionColumns = reflectionColumns;
  grids->reflectionRows = reflectionRows;
  for (std::size_t k = 0; k < moons.size(); ++k) grids->planetshineGrids[k] = moons[k].planetshineGrid;
  if (holdsNothing(*grids)) return;
  const std::uint64_t bytes = bytesOf(*grids);
  preparedGridsCache().insert(keyOf(*this), std::move(grids), bytes);
}

void releasePreparedGrids() { preparedGridsCache().clear(); }

PreparedGridsCounts preparedGridsCounts() {
  return {preparedGridsCache().size(), hits.load(), misses.load()};
}

}  // namespace planets
