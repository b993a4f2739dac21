#pragma once

// One fuzz case of the host layer: the bytes choose a whole action sequence
// (load to unload) that the test host sends the built bundle, and every way
// the host's replies are bent on the way: suite statuses, property values,
// types and dimensions, image layouts, render windows, parameter values,
// abort and progress answers. An empty input is a plain, well-behaved host.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orreluxfuzz {

struct CaseReport {
  // Every rule the plug-in broke, in words; empty when the case is clean.
  std::vector<std::string> violations;
  int renders = 0;        // render actions sent
  int rendersPassed = 0;  // of which answered success
};

// Keeps the bundle's binary loaded for the life of the process, as a host
// does, so that each case's host opens and closes it without unloading the
// code (a fuzzer's coverage counters live in it). Throws std::runtime_error
// when it cannot be opened.
void pinBundle(const std::string& bundle);

CaseReport runCase(const std::string& bundle, const std::uint8_t* data, std::size_t size);

}  // namespace orreluxfuzz
