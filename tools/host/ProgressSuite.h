#pragma once

// The progress suite a host offers so that a plug-in can say how far a long
// action has come, in both versions the host serves.

#include "plugin/OfxApi.h"

namespace testhost {

const OfxProgressSuiteV1& progressSuiteV1();
const OfxProgressSuiteV2& progressSuiteV2();

}  // namespace testhost
