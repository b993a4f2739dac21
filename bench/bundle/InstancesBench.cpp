// Two instances rendering at once against one after the other, and the
// resident memory over a long animation, both through the built bundle as a
// host application drives it.

#include <algorithm>
#include <optional>
#include <string>
#include <thread>

#include "bench/support/BenchSupport.h"
#include "bench/support/HostSupport.h"

namespace {

using namespace bench;

// A created filter instance of the named preset at Fine over a grey source of
// the size; null after marking the case failed.
testhost::Instance* fineInstance(benchmark::State& state, testhost::Host& host,
                                 const std::string& preset, int width, int height) {
  const std::optional<planets::Settings> scene = sceneFor(state, preset, fine);
  if (!scene) return nullptr;
  testhost::Instance* effect = filterInstance(host, *scene, width, height);
  if (!effect) state.SkipWithError("No instance");
  return effect;
}

// Counters, in seconds unless noted, each the fastest of the iterations:
// `serial` a 1280 x 720 Fine frame of "Jupiter" and then one of "Earth", each
// on its own instance; `together` the same two frames from two host threads
// at once; `speedup` their ratio. Both runs share the worker pool, so this
// shows how two instances split the machine rather than two machines' worth.
void twoInstances(benchmark::State& state) {
  constexpr int width = 1280, height = 720;
  testhost::Host host{ORRELUX_BUNDLE_DIR};
  if (!loadAsFilter(host)) {
    state.SkipWithError("The bundle does not load");
    return;
  }
  testhost::Instance* a = fineInstance(state, host, "Jupiter", width, height);
  testhost::Instance* b = a ? fineInstance(state, host, "Earth", width, height) : nullptr;
  if (!b) return;
  OfxStatus statusA = kOfxStatOK, statusB = kOfxStatOK;
  const auto renderA = [&] { statusA = a->render(0, {0, 0, width, height}).status; };
  const auto renderB = [&] { statusB = b->render(0, {0, 0, width, height}).status; };
  renderA();
  renderB();  // warm caches for both
  double serial = 1e300, together = 1e300;
  for (auto _ : state) {
    const double oneAfterOther = secondsOf([&] {
      renderA();
      renderB();
    });
    serial = std::min(serial, oneAfterOther);
    const double elapsed = secondsOf([&] {
      std::thread other(renderB);
      renderA();
      other.join();
    });
    together = std::min(together, elapsed);
    state.SetIterationTime(elapsed);
    if (statusA != kOfxStatOK || statusB != kOfxStatOK) {
      state.SkipWithError("A render action failed");
      return;
    }
  }
  state.counters["serial"] = serial;
  state.counters["together"] = together;
  state.counters["speedup"] = serial / together;
}

// 100 successive frames (times 0 to 99) of "Earth" at 640 x 360, Fine, on one
// instance. Counters in MiB: `rss_first` and `peak_first` after the first
// frame, `rss_last` and `peak_last` after the hundredth; `peak_growth` the
// peak's rise over frames 2 to 100, which stays near 0 when nothing piles up.
void animationMemory(benchmark::State& state) {
  constexpr int width = 640, height = 360, frames = 100;
  testhost::Host host{ORRELUX_BUNDLE_DIR};
  if (!loadAsFilter(host)) {
    state.SkipWithError("The bundle does not load");
    return;
  }
  testhost::Instance* effect = fineInstance(state, host, "Earth", width, height);
  if (!effect) return;
  double rssFirst = 0, peakFirst = 0, rssLast = 0, peakLast = 0;
  for (auto _ : state) {
    bool failed = false;
    const double seconds = secondsOf([&] {
      for (int frame = 0; frame < frames && !failed; ++frame) {
        host.setTime(frame);
        failed = effect->render(frame, {0, 0, width, height}).status != kOfxStatOK;
        host.session().clearCalls();  // the test host's own log, not the plug-in's memory
        if (frame == 0) {
          rssFirst = residentMiB();
          peakFirst = peakResidentMiB();
        }
      }
    });
    if (failed) {
      state.SkipWithError("A render action failed");
      return;
    }
    rssLast = residentMiB();
    peakLast = peakResidentMiB();
    state.SetIterationTime(seconds);
  }
  state.counters["rss_first"] = rssFirst;
  state.counters["rss_last"] = rssLast;
  state.counters["peak_first"] = peakFirst;
  state.counters["peak_last"] = peakLast;
  state.counters["peak_growth"] = peakLast - peakFirst;
}

}  // namespace

BENCHMARK(twoInstances)
    ->Name("Instances/TwoAtOnce/Jupiter+Earth/Fine/1280x720")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(animationMemory)
    ->Name("Instances/AnimationMemory/Earth/Fine/640x360x100")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
