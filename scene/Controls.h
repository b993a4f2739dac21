#pragma once

#include <string>
#include <vector>

#include "scene/Settings.h"

namespace planets {

// One scalar host parameter: a number, or a choice when options is non-empty.
// The name is the parameter's persistent key and the name of its member. A
// choice stores its option index; its min and max only bound validation, the
// option count is the binding limit.
struct Control {
  const char* name;
  const char* label;
  const char* group;
  double Settings::*member;
  double min;
  double max;
  std::vector<std::string> options;
  const char* hint;
};

// One colour host parameter: three linear Rec.709 components in 0 to 1.
struct ColorControl {
  const char* name;
  const char* label;
  const char* group;
  double (Settings::*member)[3];
};

// The 150 scalar parameters in declaration order, built once on first use.
const std::vector<Control>& controls();

// The 14 colour parameters in declaration order, built once on first use.
const std::vector<ColorControl>& colors();

}  // namespace planets
