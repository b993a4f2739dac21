// One composite frame through the bundle's render action, beside a direct
// planets::render of the same frame, to show what the host layer adds on top
// of the renderer: leasing, weighting, compositing, encoding and the copy.

#include <algorithm>

#include "bench/support/BenchSupport.h"
#include "bench/support/HostSupport.h"
#include "scene/Presets.h"

namespace {

using namespace bench;

constexpr int crateredMoon = 1;  // preset index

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
  if (!loadAsFilter(host)) {
    state.SkipWithError("The bundle does not load");
    return;
  }
  testhost::Instance* effect = filterInstance(host, s, frameWidth, frameHeight);
  if (!effect) {
    state.SkipWithError("No instance");
    return;
  }

  FrameImage direct(fullHd());
  const auto throughBundle = [&] {
    return effect->render(0, {0, 0, frameWidth, frameHeight}).status;
  };

  direct.render(s);
  if (throughBundle() != kOfxStatOK) {
    state.SkipWithError("The render action failed");
    return;
  }
  double bundle = 1e300;
  double render = 1e300;
  for (auto _ : state) {
    render = std::min(render, secondsOf([&] { direct.render(s); }));
    OfxStatus status = kOfxStatOK;
    const double elapsed = secondsOf([&] { status = throughBundle(); });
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
