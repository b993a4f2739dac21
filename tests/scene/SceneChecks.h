#pragma once

#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "scene/Controls.h"
#include "scene/Settings.h"

namespace planets::testing {

// The names of the records whose values the renderer would reject: numbers
// outside min..max, choices that are not an integral option index, colour
// components outside 0..1, and anything not finite.
inline std::vector<std::string> invalidNames(const Settings& s) {
  std::vector<std::string> bad;
  for (const Control& c : controls()) {
    const double v = s.*c.member;
    bool ok = std::isfinite(v) && v >= c.min && v <= c.max;
    if (!c.options.empty()) {
      ok = ok && v == std::floor(v) && v < static_cast<double>(c.options.size());
    }
    if (!ok) bad.emplace_back(c.name);
  }
  for (const ColorControl& c : colors()) {
    for (double v : s.*c.member) {
      if (!(std::isfinite(v) && v >= 0 && v <= 1)) {
        bad.emplace_back(c.name);
        break;
      }
    }
  }
  return bad;
}

// A value reached by its parameter name; component picks r, g or b of a colour
// and must be 0 for a scalar.
inline double valueOf(const Settings& s, std::string_view name, int component = 0) {
  for (const Control& c : controls()) {
    if (name == c.name && component == 0) return s.*c.member;
  }
  for (const ColorControl& c : colors()) {
    if (name == c.name && component >= 0 && component < 3) return (s.*c.member)[component];
  }
  throw std::out_of_range("no such parameter: " + std::string(name));
}

}  // namespace planets::testing
