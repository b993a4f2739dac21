// The fuzz cases without libFuzzer: every file of the seed corpus, then a
// fixed number of cases from a seeded generator, the same on every run.
// Before each case its bytes are written to the findings folder, so that a
// crash or a sanitizer report leaves the input behind; a broken rule keeps
// it too and fails the run.
//
// Usage: orrelux-fuzz-replay [--cases N] [--seed S] [--shard K/M] [--corpus DIR] [--findings DIR] [FILE...]
// Files given on the command line run alone, without generated cases. Case i
// comes from the seed and i alone, so M processes with shards 0/M to M-1/M
// run between them exactly the cases of one process.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tools/fuzz/HostCase.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

namespace fs = std::filesystem;

// Under AddressSanitizer a leak check runs after every leakCheckEvery cases
// (each check scans the whole heap, far too slow for every case).
constexpr long leakCheckEvery = 250;

bool leaked() {
#if defined(__SANITIZE_ADDRESS__)
  return __lsan_do_recoverable_leak_check() != 0;
#else
  return false;
#endif
}

// SplitMix64: small, fast and the same everywhere.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

std::vector<std::uint8_t> readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Options {
  long cases = 10000;
  std::uint64_t seed = 1;
  long shard = 0;
  long shards = 1;
  fs::path corpus = ORRELUX_FUZZ_CORPUS;
  fs::path findings = "fuzz-findings";
  std::vector<fs::path> files;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--cases" && hasValue) {
      o.cases = std::stol(argv[++i]);
    } else if (arg == "--seed" && hasValue) {
      o.seed = std::stoull(argv[++i]);
    } else if (arg == "--shard" && hasValue) {
      const std::string value = argv[++i];
      const auto slash = value.find('/');
      o.shard = std::stol(value.substr(0, slash));
      o.shards = slash == std::string::npos ? 1 : std::stol(value.substr(slash + 1));
      if (o.shards < 1 || o.shard < 0 || o.shard >= o.shards) {
        std::fprintf(stderr, "orrelux-fuzz-replay: --shard K/M needs 0 <= K < M\n");
        std::exit(2);
      }
    } else if (arg == "--corpus" && hasValue) {
      o.corpus = argv[++i];
    } else if (arg == "--findings" && hasValue) {
      o.findings = argv[++i];
    } else if (!arg.empty() && arg[0] != '-') {
      o.files.emplace_back(arg);
    } else {
      std::fprintf(
          stderr,
          "usage: orrelux-fuzz-replay [--cases N] [--seed S] [--shard K/M] [--corpus DIR] [--findings DIR] "
          "[FILE...]\n");
      std::exit(2);
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> inputs;
  std::vector<fs::path> files = options.files;
  if (files.empty() && fs::is_directory(options.corpus)) {
    for (const auto& entry : fs::directory_iterator(options.corpus)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
  }
  for (const fs::path& file : files) inputs.emplace_back(file.string(), readFile(file));

  fs::create_directories(options.findings);
  const fs::path current =
      options.findings /
      (options.shards > 1 ? "current-case-" + std::to_string(options.shard) : "current-case");
  orreluxfuzz::pinBundle(ORRELUX_BUNDLE_DIR);

  const long generated = options.files.empty() ? options.cases : 0;
  const long total = static_cast<long>(inputs.size()) + generated;
  long ran = 0, renders = 0, rendersPassed = 0, failures = 0;
  std::vector<std::vector<std::uint8_t>> sinceCheck;
  const auto start = std::chrono::steady_clock::now();
  for (long k = options.shard; k < total; k += options.shards) {
    ++ran;
    std::string name;
    std::vector<std::uint8_t> bytes;
    if (k < static_cast<long>(inputs.size())) {
      name = inputs[static_cast<std::size_t>(k)].first;
      bytes = inputs[static_cast<std::size_t>(k)].second;
    } else {
      const long index = k - static_cast<long>(inputs.size());
      name = "generated case " + std::to_string(index);
      Generator generator(options.seed * 0x100000001b3ULL + static_cast<std::uint64_t>(index));
      bytes.resize(16 + generator.next() % 240);
      for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(generator.next());
    }
    writeFile(current, bytes);
    const orreluxfuzz::CaseReport report =
        orreluxfuzz::runCase(ORRELUX_BUNDLE_DIR, bytes.data(), bytes.size());
    sinceCheck.push_back(bytes);
    if (static_cast<long>(sinceCheck.size()) == leakCheckEvery || k + options.shards >= total) {
      // A leak stays reported by every later check, so the first ends the
      // run, keeping every input since the last clean check: each replays
      // alone in a fresh process to show which one leaks.
      if (leaked()) {
        for (std::size_t i = 0; i < sinceCheck.size(); ++i)
          writeFile(options.findings / ("leak-suspect-" + std::to_string(k) + "-" + std::to_string(i)),
                    sinceCheck[i]);
        std::fprintf(stderr, "a case up to %s leaked memory; its inputs are kept as %s/leak-suspect-%ld-*\n",
                     name.c_str(), options.findings.c_str(), k);
        ++failures;
        break;
      }
      sinceCheck.clear();
    }
    renders += report.renders;
    rendersPassed += report.rendersPassed;
    if (!report.violations.empty()) {
      ++failures;
      const fs::path kept = options.findings / ("finding-" + std::to_string(k));
      writeFile(kept, bytes);
      for (const std::string& violation : report.violations)
        std::fprintf(stderr, "%s: %s\n", name.c_str(), violation.c_str());
      std::fprintf(stderr, "%s: input kept as %s\n", name.c_str(), kept.c_str());
    }
  }
  fs::remove(current);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "orrelux-fuzz-replay: %ld cases (shard %ld of %ld; %zu corpus files in all) in %.1f s; %ld renders, "
      "%ld answered success; %ld cases broke a rule\n",
      ran, options.shard, options.shards, inputs.size(), seconds, renders, rendersPassed, failures);
  return failures == 0 ? 0 : 1;
}
