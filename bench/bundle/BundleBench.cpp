// One composite frame through the bundle's render action, beside a direct
// planets::render of the same frame, to show what the host layer adds on top
// of the renderer: leasing, weighting, compositing, encoding and the copy.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "render/Renderer.h"
#include "scene/Controls.h"
#include "scene/Frame.h"
#include "scene/Presets.h"
#include "scene/Settings.h"
#include "tools/host/TestHost.h"

namespace {

constexpr int frameWidth = 1920;
constexpr int frameHeight = 1080;
constexpr int crateredMoon = 1;  // preset index
constexpr int fine = 1;          // option index of "quality"

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Counters, in seconds unless noted: `bundle` the render action for the whole
// frame, `render` planets::render of the same frame and window, each the
// fastest of the iterations (other load on the machine only ever adds time);
// `outside` their difference and `outside_share` that difference over
// `bundle` (a ratio). The two are timed alternately after one warm-up of
// each, so the process-wide map caches are warm for both.
void compositeFrame(benchmark::State& state) {
  planets::Settings s = planets::preset(crateredMoon);
  s.quality = fine;
  s.output = 0;  // "Composite over source"

  testhost::Host host{ORRELUX_BUNDLE_DIR};
  if (host.load() != kOfxStatOK || host.describe() != kOfxStatOK ||
      host.describeInContext(kOfxImageEffectContextFilter) != kOfxStatOK) {
    state.SkipWithError("The bundle does not load");
    return;
  }
  testhost::Instance& effect = host.instantiate(kOfxImageEffectContextFilter);
  testhost::ImageLayout image;
  image.bounds = {0, 0, frameWidth, frameHeight};
  effect.clip("Source").setImage(image).fill({0.18f, 0.2f, 0.22f, 1.0f});
  effect.clip("Output").setImage(image);
  for (const planets::Control& c : planets::controls()) effect.setValue(c.name, s.*c.member);
  for (const planets::ColorControl& c : planets::colors()) {
    const double* rgb = s.*c.member;
    effect.setValue(c.name, std::vector<double>{rgb[0], rgb[1], rgb[2]});
  }
  if (effect.create() != kOfxStatOK) {
    state.SkipWithError("No instance");
    return;
  }

  planets::Frame frame;
  frame.width = frameWidth;
  frame.height = frameHeight;
  std::vector<planets::Pixel> buffer(static_cast<std::size_t>(frameWidth) * frameHeight);
  const auto direct = [&] {
    planets::render(s, frame, 0, 0, frameWidth, frameHeight, buffer.data(), [] {});
    benchmark::DoNotOptimize(buffer.data());
  };
  const auto throughBundle = [&] { return effect.render(0, {0, 0, frameWidth, frameHeight}).status; };

  direct();
  if (throughBundle() != kOfxStatOK) {
    state.SkipWithError("The render action failed");
    return;
  }
  double bundle = 1e300;
  double render = 1e300;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    direct();
    render = std::min(render, secondsSince(start));
    start = std::chrono::steady_clock::now();
    const OfxStatus status = throughBundle();
    const double elapsed = secondsSince(start);
    bundle = std::min(bundle, elapsed);
    state.SetIterationTime(elapsed);
    if (status != kOfxStatOK) {
      state.SkipWithError("The render action failed");
      return;
    }
  }
  state.counters["bundle"] = bundle;
  state.counters["render"] = render;
  state.counters["outside"] = bundle - render;
  state.counters["outside_share"] = (bundle - render) / bundle;
}

}  // namespace

BENCHMARK(compositeFrame)
    ->Name("Bundle/CompositeFrame/Cratered moon/Fine")
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
