#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <string>

#include "foundation/BoundedParallel.h"
#include "render/Renderer.h"
#include "render/surface/ColorAdjust.h"
#include "scene/Controls.h"

namespace planets {
namespace {

// Windows of up to 2^26 pixels are accepted.
constexpr std::uint64_t maxWindowPixels = std::uint64_t{1} << 26;

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

bool finitePositive(double v) { return std::isfinite(v) && v > 0; }

void validateControls(const Settings& settings) {
  for (const Control& control : controls()) {
    const double v = settings.*control.member;
    bool valid = std::isfinite(v) && control.min <= v && v <= control.max;
    if (valid && !control.options.empty()) {
      valid = v == std::trunc(v) && v < static_cast<double>(control.options.size());
    }
    if (!valid) {
      std::string message = "Invalid parameter: ";
      message += control.name;
      throw std::invalid_argument(message);
    }
  }
}

// -0 passes; a negative subnormal does not.
void validateColors(const Settings& settings) {
  for (const ColorControl& color : colors()) {
    for (const double v : settings.*color.member) {
      if (!(std::isfinite(v) && v >= 0 && v <= 1)) throw std::invalid_argument("Invalid color");
    }
  }
}

void validateFrame(const Frame& frame) {
  for (const double v :
       {frame.width, frame.height, frame.renderScaleX, frame.renderScaleY, frame.pixelAspect}) {
    if (!finitePositive(v)) throw std::invalid_argument("Invalid frame geometry");
  }
  if (!std::isfinite(frame.originX) || !std::isfinite(frame.originY) ||
      !std::isfinite(frame.seconds) || !(std::fabs(frame.seconds) <= 1e9)) {
    throw std::invalid_argument("Invalid frame origin/time");
  }
}

}  // namespace

Renderer::Renderer(const Settings& settings, const Frame& frame,
                   const std::function<void()>& progress)
    : progress(progress), settings(settings), frame(frame) {
  validateControls(this->settings);
  validateColors(this->settings);
  validateFrame(this->frame);

  Settings& s = this->settings;
  const Frame& f = this->frame;

  // "Balanced (gas giants)" is Fine everywhere except inside a gas giant's disc.
  if (s.quality == 3) {
    balancedGas = s.kind == 1;
    s.quality = 1;
  }

  // Each frame field may be valid on its own while their product or quotient
  // underflows or overflows; such a frame has no usable pixel size.
  radiusPixels = f.height * s.radius;
  footprint = std::max(f.pixelAspect / f.renderScaleX, 1 / f.renderScaleY) / radiusPixels;
  if (!finitePositive(radiusPixels) || !finitePositive(footprint)) {
    throw std::invalid_argument("Invalid frame geometry");
  }

  // Phase 0 puts the sun behind the viewer; the light angle turns it
  // counter-clockwise from the right in the image plane.
  const double ph = radians(s.phase);
  const double la = radians(s.lightAngle);
  sunDirection = {std::sin(ph) * std::cos(la), std::sin(ph) * std::sin(la), std::cos(ph)};
  sunFrameX = {std::sin(la), -std::cos(la), 0};
  sunFrameZ = {-std::cos(la) * std::cos(ph), -std::sin(la) * std::cos(ph), std::sin(ph)};

  const bool followEquator = s.ringFollow == 1;
  const double ringP = radians(followEquator ? s.latitude : s.ringPitch);
  const double ringR = radians(followEquator ? s.tilt : s.ringRoll);
  ringNormal = {-std::cos(ringP) * std::sin(ringR), std::cos(ringP) * std::cos(ringR),
                std::sin(ringP)};

  // Time-driven angles are reduced to [-180, 180] degrees before the
  // conversion, so long timelines keep their precision.
  const double seconds = f.seconds;
  const double cloudAngle = radians(std::remainder(s.cloudRotation + s.cloudSpeed * seconds, 360));
  cloudCos = std::cos(cloudAngle);
  cloudSin = std::sin(cloudAngle);

  const double spinAngle =
      radians(std::remainder(s.longitude + s.rotation + s.spin * seconds, 360));
  const double t = radians(s.tilt);
  const double lat = radians(s.latitude);
  const double cs = std::cos(spinAngle), ss = std::sin(spinAngle);
  const double ct = std::cos(t), st = std::sin(t);
  const double cf = std::cos(lat), sf = std::sin(lat);
  bodyAxes[0] = {ct * cs - sf * ss * st, st * cs + sf * ss * ct, -ss * cf};
  bodyAxes[1] = {-cf * st, cf * ct, sf};
  bodyAxes[2] = {ss * ct + sf * cs * st, ss * st - sf * cs * ct, cs * cf};

  this->progress();

  const V emission = adjustColor({s.emissionColor[0], s.emissionColor[1], s.emissionColor[2]},
                                 s.materialSaturation, s.materialVibrance, true);
  s.emissionColor[0] = emission.x;
  s.emissionColor[1] = emission.y;
  s.emissionColor[2] = emission.z;

  shellRadius = std::max(1 + 8 * s.atmoHeight, 1 + 2.2 * s.cloudHeight);

  prepare();
}

// The preparation passes, in their fixed order: rings, atmosphere, surface,
// moons, weather, gas height, density volume, cloud sun, cloud shadows, cloud
// lighting, sky irradiance, reflections, planetshine. Later passes read what
// earlier ones attached. Each pass tests its own entry condition. The last
// six take the grids of an earlier render of the same key when it is still
// cached; it is looked up first, so that a miss frees the stale grids before
// any pass builds.
void Renderer::prepare() {
  const std::shared_ptr<const PreparedGrids> kept = findPreparedGrids();
  prepareRings();
  prepareAtmosphere();
  prepareSurface();
  prepareMoons();
  prepareWeather();
  prepareGasHeight();
  progress();
  prepareDensityVolume();
  progress();
  if (kept) {
    attachPreparedGrids(*kept);
    return;
  }
  prepareCloudSun();
  prepareCloudShadows();
  prepareCloudLighting();
  prepareSkyIrradiance();
  prepareReflections();
  preparePlanetshine();
  keepPreparedGrids();
}

void render(const Settings& settings, const Frame& frame, int x0, int y0, int width, int height,
            Pixel* out, const std::function<void()>& progress,
            const std::function<void(double fraction)>& fractionDone) {
  if (width < 0 || height < 0 || out == nullptr ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > maxWindowPixels) {
    throw std::invalid_argument("Invalid render buffer");
  }
  const auto columns = static_cast<std::uint64_t>(width);
  // Work items of 32 pixels along a row: a clouded planet's pixel costs as
  // much as many thousands of empty sky's, so whole rows are too coarse a
  // unit to keep every worker busy to the end.
  constexpr std::uint64_t span = 32;
  const std::uint64_t spansPerRow = (columns + span - 1) / span;
  const std::uint64_t items = static_cast<std::uint64_t>(height) * spansPerRow;
  // Workers count the items they finish; the calling thread alone reads the
  // count and reports it. No pixel depends on it.
  std::atomic<std::uint64_t> finishedItems{0};
  std::uint64_t reportedItems = 0;
  if (fractionDone) fractionDone(items == 0 ? 1.0 : 0.0);
  const Renderer renderer(settings, frame, progress);
  const std::function<void()> rowProgress = [&] {
    renderer.progress();
    if (!fractionDone) return;
    const std::uint64_t finished = finishedItems.load(std::memory_order_relaxed);
    if (finished == reportedItems) return;
    reportedItems = finished;
    fractionDone(static_cast<double>(finished) / static_cast<double>(items));
  };
  // Coordinates are formed in double: x0 + i may lie beyond the int range.
  foundation::boundedParallel(
      items, 1, rowProgress,
      [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& stop) {
        for (std::uint64_t item = begin; item < end; ++item) {
          if (stop.load()) return;
          const std::uint64_t j = item / spansPerRow;
          const std::uint64_t first = item % spansPerRow * span;
          const std::uint64_t last = std::min(columns, first + span);
          const double y = static_cast<double>(y0) + static_cast<double>(j);
          Pixel* row = out + j * columns;
          for (std::uint64_t i = first; i < last; ++i) {
            row[i] = renderer.pixel(static_cast<double>(x0) + static_cast<double>(i), y);
          }
          finishedItems.fetch_add(1, std::memory_order_relaxed);
        }
      });
}

}  // namespace planets
