#pragma once

// Parameter values as a user types them: "0.3" for a number, an option's
// index or text for a choice, "r,g,b" for a colour. What each parameter
// accepts comes from the bundle's own description of it.

#include "tools/host/Parameters.h"

#include <string>
#include <vector>

namespace rendertool {

enum class ParamKind { Number, Choice, Colour };

struct ParamInfo {
  std::string name;
  ParamKind kind = ParamKind::Number;
  std::vector<double> min;  // one bound per component
  std::vector<double> max;
  std::vector<std::string> options;  // a choice's options in index order
  std::vector<double> defaults;
  std::string label;  // as the host shows it, units included where the bundle gives them
  std::string hint;   // the bundle's tooltip, often the unit or scale; may be empty
  // A number the plug-in uses only as a whole number (a seed, which it
  // truncates), so a fraction would be dropped without a word.
  bool wholeNumber = false;
};

// The host values for text: one double for a number, the option index for a
// choice, three for a colour. A choice takes its index (a whole number), its
// text or the start of exactly one option's text, in any case. Throws
// std::invalid_argument with a message naming the parameter, the text and
// what it accepts.
std::vector<double> parseValue(const ParamInfo& param, const std::string& text);

// What the parameter accepts, in words: "a number from 0 to 1", say.
std::string allowedValues(const ParamInfo& param);

// The parameters the command line can set, in the order the bundle declared
// them: its numbers, choices and colours.
std::vector<ParamInfo> settableParams(const testhost::ParamSet& params);

// The parameter of that name in any case (an exact match first), or null.
const ParamInfo* findParam(const std::vector<ParamInfo>& params, const std::string& name);

// The few names nearest to a mistyped one, by edit distance in any case,
// nearest first.
std::vector<std::string> nearestNames(const std::vector<ParamInfo>& params, const std::string& name);

// Values the way the user would type them; a choice with its option text.
std::string formatValue(const ParamInfo& param, const std::vector<double>& values);

// Numbers as short as they can be written without losing their value.
std::string formatNumber(double value);

}  // namespace rendertool
