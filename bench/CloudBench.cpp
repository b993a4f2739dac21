// The weather grid and the cloud density volume of clouded presets at
// 1920 x 1080: each pass cold (fresh builds, as in a first render) and warm
// (the pass of a later render with the caches filled), the packed volume's
// size and occupancy, and the peak resident memory of a whole frame.

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "render/Pyramid.h"
#include "render/Renderer.h"
#include "render/volume/PackedCloudVolume.h"

namespace {

using namespace bench;

// The density cache's byte budget.
constexpr std::uint64_t volumeBudget = std::uint64_t{192} << 20;

const std::vector<const char*> presets{"Earth", "Cloud-covered Venus"};

// Peak resident memory, in MiB, of a child process that renders one whole
// Fine frame of each preset from cold caches. Measured before any thread
// exists, so that the children can be forked safely.
std::map<std::string, double> framePeakMemory() {
  std::map<std::string, double> peaks;
  for (const char* name : presets) {
    std::optional<planets::Settings> settings = findScene(name);
    if (!settings) continue;
    settings->quality = fine;
    const std::optional<double> peak =
        childPeakResidentMiB([&] { FrameImage(fullHd()).render(*settings); });
    if (peak) peaks[name] = *peak;
  }
  return peaks;
}

std::map<std::string, double>& peakMemory() {
  static std::map<std::string, double> peaks;
  return peaks;
}

// Counters, in seconds unless noted, each time the fastest of its runs:
//   weather_cold   a fresh weather grid (fill and storm-top spreading)
//   weather_warm   the weather pass of a later render (a cache hit, or the
//                  same build when the grid is too large to cache)
//   volume_fill    a fresh density volume
//   volume_pyramid its pyramid
//   volume_pack    its packed form, when the pyramid is over the budget
//   volume_cold    the density pass of a first render: fill, pyramid and,
//                  when over the budget, packing
//   volume_warm    the density pass of a later render when no render holds
//                  the volume any more: the cached pyramid, or an expansion
//                  of the packed volume and a new pyramid
//   volume_shared  the same while another render still holds the expansion
//   packed_mib     the packed volume's memory in MiB (0: cached as a pyramid)
//   occupancy      the fraction of non-zero voxels, ratio
//   weather_cpu, volume_fill_cpu
//                  processor seconds of all threads for a fresh weather grid
//                  and a fresh volume fill
//   peak_rss_mib   peak resident memory of a whole Fine frame in a fresh
//                  process, MiB
void cloudCase(benchmark::State& state, const char* name, const planets::Settings& settings) {
  for (auto _ : state) {
    // Fills the caches, whatever ran before.
    planets::Renderer r(settings, fullHd(), noProgress);
    const double weatherCold =
        fastestSeconds([&] { benchmark::DoNotOptimize(r.buildWeatherGrid()); });
    const double weatherWarm = fastestSeconds([&] { r.prepareWeatherGrid(); });

    double largest = 0;
    std::shared_ptr<const std::vector<float>> volume;
    const double fill = fastestSeconds([&] { volume = r.buildDensityVolume(largest); });
    std::shared_ptr<const planets::Renderer::Pyramid> pyramid;
    const double levels =
        fastestSeconds([&] { pyramid = r.makePyramid(volume, r.volumeColumns, r.volumeLayers); });
    std::uint64_t pyramidBytes = 0;
    for (const auto& level : pyramid->levels) pyramidBytes += 4 * level->capacity();
    std::shared_ptr<const planets::PackedCloudVolume> packed;
    double pack = 0;
    if (pyramidBytes > volumeBudget) {
      pack = fastestSeconds(
          [&] { packed = planets::PackedCloudVolume::pack(*volume, volumeBudget, noProgress); });
    }
    std::uint64_t occupied = 0;
    for (const float v : *volume) occupied += v != 0;

    const double shared = fastestSeconds([&] { r.prepareDensityVolume(); });
    const double warm = fastestSeconds([&] {
      r.densityPyramid.reset();
      r.densityVolume.reset();
      r.prepareDensityVolume();
    });
    // What a later render reads, expanded or not, is the fresh build's bits.
    bool same = r.densityPyramid->levels.size() == pyramid->levels.size();
    for (std::size_t l = 0; same && l < pyramid->levels.size(); ++l) {
      const std::vector<float>& a = *r.densityPyramid->levels[l];
      const std::vector<float>& b = *pyramid->levels[l];
      same = a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
    }
    if (!same || r.maxCloudDensity != 1.000001 * largest) {
      state.SkipWithError("The cached volume differs from a fresh build");
      return;
    }

    const double weatherCpu =
        processorSeconds([&] { benchmark::DoNotOptimize(r.buildWeatherGrid()); });
    const double fillCpu =
        processorSeconds([&] { benchmark::DoNotOptimize(r.buildDensityVolume(largest)); });

    state.SetIterationTime(weatherCold + fill + levels + pack);
    state.counters["weather_cpu"] = weatherCpu;
    state.counters["volume_fill_cpu"] = fillCpu;
    state.counters["weather_cold"] = weatherCold;
    state.counters["weather_warm"] = weatherWarm;
    state.counters["volume_fill"] = fill;
    state.counters["volume_pyramid"] = levels;
    state.counters["volume_pack"] = pack;
    state.counters["volume_cold"] = fill + levels + pack;
    state.counters["volume_warm"] = warm;
    state.counters["volume_shared"] = shared;
    state.counters["packed_mib"] = packed ? static_cast<double>(packed->memory()) / (1 << 20) : 0;
    state.counters["occupancy"] =
        static_cast<double>(occupied) / static_cast<double>(r.densityVolume->size());
    const auto peak = peakMemory().find(name);
    if (settings.quality == fine && peak != peakMemory().end())
      state.counters["peak_rss_mib"] = peak->second;
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* name : presets) {
    for (const int quality : {draft, fine, finalQuality}) {
      addSceneCase(caseName(std::string("Clouds/") + name + "/" + qualityLabel(quality)), name,
                   quality, [name](benchmark::State& state, const planets::Settings& settings) {
                     cloudCase(state, name, settings);
                   });
    }
  }
  return runCases(argc, argv, [] { peakMemory() = framePeakMemory(); });
}
