#pragma once

#include <string>
#include <vector>

#include "scene/Settings.h"

namespace planets {

// The display names of the planet presets in choice order; their count is the
// number of presets. Built once on first use.
const std::vector<std::string>& presetNames();

// The complete scene of preset `index`: the defaults with the preset's material,
// world, air, night and ring values, and `preset` set to the index. Throws
// std::invalid_argument("Unknown planet preset") outside 0 to presetNames().size() - 1.
Settings preset(int index);

}  // namespace planets
