// Two instances rendering at once against one after the other, and the
// resident memory over a long animation, both through the built bundle as a
// host application drives it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "scene/Controls.h"
#include "scene/Presets.h"
#include "scene/Settings.h"
#include "tools/host/TestHost.h"

namespace {

constexpr int fine = 1;  // option index of "quality"

int presetIndex(const std::string& name) {
  const std::vector<std::string>& names = planets::presetNames();
  return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A created filter instance of the preset over a grey source of the size.
testhost::Instance* instanceOf(testhost::Host& host, int preset, int width, int height) {
  planets::Settings s = planets::preset(preset);
  s.quality = fine;
  testhost::Instance& effect = host.instantiate(kOfxImageEffectContextFilter);
  testhost::ImageLayout image;
  image.bounds = {0, 0, width, height};
  effect.clip("Source").setImage(image).fill({0.18f, 0.2f, 0.22f, 1.0f});
  effect.clip("Output").setImage(image);
  for (const planets::Control& c : planets::controls()) effect.setValue(c.name, s.*c.member);
  for (const planets::ColorControl& c : planets::colors()) {
    const double* rgb = s.*c.member;
    effect.setValue(c.name, std::vector<double>{rgb[0], rgb[1], rgb[2]});
  }
  return effect.create() == kOfxStatOK ? &effect : nullptr;
}

bool described(testhost::Host& host) {
  return host.load() == kOfxStatOK && host.describe() == kOfxStatOK &&
         host.describeInContext(kOfxImageEffectContextFilter) == kOfxStatOK;
}

// Counters, in seconds unless noted, each the fastest of the iterations:
// `serial` a 1280 x 720 Fine frame of "Jupiter" and then one of "Earth", each
// on its own instance; `together` the same two frames from two host threads
// at once; `speedup` their ratio. Both runs share the worker pool, so this
// shows how two instances split the machine rather than two machines' worth.
void twoInstances(benchmark::State& state) {
  constexpr int width = 1280, height = 720;
  testhost::Host host{ORRELUX_BUNDLE_DIR};
  if (!described(host)) {
    state.SkipWithError("The bundle does not load");
    return;
  }
  testhost::Instance* a = instanceOf(host, presetIndex("Jupiter"), width, height);
  testhost::Instance* b = instanceOf(host, presetIndex("Earth"), width, height);
  if (!a || !b) {
    state.SkipWithError("No instance");
    return;
  }
  OfxStatus statusA = kOfxStatOK, statusB = kOfxStatOK;
  const auto renderA = [&] { statusA = a->render(0, {0, 0, width, height}).status; };
  const auto renderB = [&] { statusB = b->render(0, {0, 0, width, height}).status; };
  renderA();
  renderB();  // warm caches for both
  double serial = 1e300, together = 1e300;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    renderA();
    renderB();
    serial = std::min(serial, secondsSince(start));
    start = std::chrono::steady_clock::now();
    std::thread other(renderB);
    renderA();
    other.join();
    const double elapsed = secondsSince(start);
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

// Resident and peak resident memory of the process, in MiB, from /proc.
double procStatusMiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0) return std::stod(line.substr(length + 1)) / 1024;
  }
  return 0;
}

// 100 successive frames (times 0 to 99) of "Earth" at 640 x 360, Fine, on one
// instance. Counters in MiB: `rss_first` and `peak_first` after the first
// frame, `rss_last` and `peak_last` after the hundredth; `peak_growth` the
// peak's rise over frames 2 to 100, which stays near 0 when nothing piles up.
void animationMemory(benchmark::State& state) {
  constexpr int width = 640, height = 360, frames = 100;
  testhost::Host host{ORRELUX_BUNDLE_DIR};
  if (!described(host)) {
    state.SkipWithError("The bundle does not load");
    return;
  }
  testhost::Instance* effect = instanceOf(host, presetIndex("Earth"), width, height);
  if (!effect) {
    state.SkipWithError("No instance");
    return;
  }
  double rssFirst = 0, peakFirst = 0, rssLast = 0, peakLast = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < frames; ++frame) {
      host.setTime(frame);
      if (effect->render(frame, {0, 0, width, height}).status != kOfxStatOK) {
        state.SkipWithError("A render action failed");
        return;
      }
      host.session().clearCalls();  // the test host's own log, not the plug-in's memory
      if (frame == 0) {
        rssFirst = procStatusMiB("VmRSS:");
        peakFirst = procStatusMiB("VmHWM:");
      }
    }
    rssLast = procStatusMiB("VmRSS:");
    peakLast = procStatusMiB("VmHWM:");
    state.SetIterationTime(secondsSince(start));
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
