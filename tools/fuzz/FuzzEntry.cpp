// libFuzzer's entry: each input is one case; a broken rule aborts, so that
// libFuzzer keeps the input as a finding.

#include <cstdio>
#include <cstdlib>

#include "tools/fuzz/HostCase.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orreluxfuzz::pinBundle(ORRELUX_BUNDLE_DIR);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const orreluxfuzz::CaseReport report = orreluxfuzz::runCase(ORRELUX_BUNDLE_DIR, data, size);
  for (const std::string& violation : report.violations)
    std::fprintf(stderr, "orrelux-fuzz: %s\n", violation.c_str());
  if (!report.violations.empty()) std::abort();
  return 0;
}
