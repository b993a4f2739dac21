#pragma once

// The progress suite a host offers so that a plug-in can say how far a long
// action has come. The plug-in's own declarations carry no progress suite,
// so the host declares the two versions it serves here, in the standard's
// layout.

#include "plugin/OfxApi.h"

namespace testhost {

inline constexpr const char* progressSuiteName = "OfxProgressSuite";

struct ProgressSuiteV1 {
  OfxStatus (*progressStart)(void* effectInstance, const char* label);
  // The fraction done, 0 to 1. kOfxStatReplyNo asks the plug-in to stop.
  OfxStatus (*progressUpdate)(void* effectInstance, double progress);
  OfxStatus (*progressEnd)(void* effectInstance);
};

struct ProgressSuiteV2 {
  OfxStatus (*progressStart)(void* effectInstance, const char* message, const char* messageId);
  OfxStatus (*progressUpdate)(void* effectInstance, double progress);
  OfxStatus (*progressEnd)(void* effectInstance);
};

static_assert(sizeof(ProgressSuiteV1) == 24 && sizeof(ProgressSuiteV2) == 24, "progress suites have 3 members");

const ProgressSuiteV1& progressSuiteV1();
const ProgressSuiteV2& progressSuiteV2();

}  // namespace testhost
