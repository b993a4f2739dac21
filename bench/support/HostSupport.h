#pragma once

// What the benchmarks through the bundle share: the built bundle loaded by
// the test host as a filter, and instances set up as a host sets them up.

#include "scene/Settings.h"
#include "tools/host/TestHost.h"

namespace bench {

// Loads the bundle into the host and describes it in the filter context;
// false when any of those actions fails.
bool loadAsFilter(testhost::Host& host);

// A created filter instance whose parameters hold the scene's values, over a
// uniformly grey source image and an output of width x height pixels; null
// when the plug-in refuses to create it.
testhost::Instance* filterInstance(testhost::Host& host, const planets::Settings& scene,
                                   int width, int height);

}  // namespace bench
