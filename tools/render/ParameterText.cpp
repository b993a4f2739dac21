/*
 * Turns the text a user types into the doubles the host takes, and turns values and limits back
 * into text for help and error messages. settableParams builds the ParamInfo list that the other
 * functions work from, findParam looks a name up in it, and nearestNames ranks it when a lookup
 * fails. parseValue branches on the parameter's kind, and its refusals go through refuse, which
 * adds the text of allowedValues. Text that does not parse ends in std::invalid_argument, while an
 * unknown name gives findParam's null.
 */
#include "tools/render/ParameterText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace rendertool {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes outside ASCII.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// True only if the whole text is one finite number, so "0.5x", "0.5 " and "inf" fail. The plus is
// skipped by hand because std::from_chars does not accept one. Callers may use `value` only after
// true, since a partial match can already have written to it.
bool parseDouble(std::string_view text, double& value) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  return error == std::errc() && end == last && first != last && std::isfinite(value);
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Being [[noreturn]] lets choice end in a call to it without a return value, and lets callers go
// on as if the check had passed.
[[noreturn]] void refuse(const ParamInfo& param, const std::string& text, const std::string& why) {
  throw std::invalid_argument(param.name + ": " + quoted(text) + " " + why + "; give " + allowedValues(param));
}

double choice(const ParamInfo& param, const std::string& text) {
  const auto count = static_cast<long>(param.options.size());
  // Text made only of digits is taken as an index and nothing else: with three options "2" is the
  // last one and "3" is refused, even if an option's text begins with 3.
  if (!text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
    long index = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
    if (error != std::errc() || end != text.data() + text.size() || index >= count)
      refuse(param, text, "is not an option index");
    return static_cast<double>(index);
  }
  const std::string wanted = lower(text);
  std::vector<long> starts;
  for (long k = 0; k < count; ++k) {
    const std::string option = lower(param.options[static_cast<std::size_t>(k)]);
    // A full match wins at once, even over longer options already collected in `starts`. With the
    // options "Warmer" and "Warm", "warm" gives 1, while "war" matches both and is refused.
    if (option == wanted) return static_cast<double>(k);
    if (!wanted.empty() && option.rfind(wanted, 0) == 0) starts.push_back(k);
  }
  if (starts.size() == 1) return static_cast<double>(starts.front());
  // Reached when no single option fits. A fraction such as "1.5" gets its own message, because the
  // user evidently meant an index.
  if (double number = 0; starts.empty() && parseDouble(text, number) && number != std::trunc(number))
    refuse(param, text, "is not a whole number");
  refuse(param, text, starts.empty() ? "is not an option" : "matches more than one option");
}

// Levenshtein distance, one row at a time.
std::size_t editDistance(const std::string& a, const std::string& b) {
  // After pass i, row[j] is the number of edits that turn the first i characters of `a` into the
  // first j of `b`. The starting row is for an empty `a`, where j insertions are needed.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The old row[j] is saved before it is overwritten, because the next column needs it as its
      // diagonal. The three candidates are a deletion, an insertion and a substitution, the last
      // free when the characters match; "sead" to "seed" comes to 1.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string formatValue(const ParamInfo& param, const std::vector<double>& values) {
  std::string text;
  if (param.kind == ParamKind::Choice) {
    const long index = std::lround(values.at(0));
    text = std::to_string(index);
    // An index outside the options is still printed, just without a text, so this never reads past
    // the list.
    if (index >= 0 && index < static_cast<long>(param.options.size())) {
      text += ' ';
      text += quoted(param.options[static_cast<std::size_t>(index)]);
    }
    return text;
  }
  for (std::size_t c = 0; c < values.size(); ++c) {
    if (c) text += ',';
    text += formatNumber(values[c]);
  }
  return text;
}

std::string formatNumber(double value) {
  char text[64];
  // Fixed notation without a precision gives the shortest digits that read back as the same
  // double, so 0.1 stays "0.1" and no exponent appears. A number too long for the buffer takes the
  // std::to_string path below.
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  if (error != std::errc()) return std::to_string(value);
  return std::string(text, end);
}

std::string allowedValues(const ParamInfo& param) {
  switch (param.kind) {
    case ParamKind::Number:
      return std::string(param.wholeNumber ? "a whole number" : "a number") + " from " +
             formatNumber(param.min.at(0)) + " to " + formatNumber(param.max.at(0));
    case ParamKind::Colour: {
      // One range is enough when all components share their limits; otherwise each is listed, as
      // in "r,g,b within 0 to 1, 0 to 1, 0 to 2".
      const bool same = std::all_of(param.min.begin(), param.min.end(), [&](double v) { return v == param.min[0]; }) &&
                        std::all_of(param.max.begin(), param.max.end(), [&](double v) { return v == param.max[0]; });
      if (same)
        return "r,g,b with each component from " + formatNumber(param.min.at(0)) + " to " +
               formatNumber(param.max.at(0));
      std::string ranges;
      for (std::size_t c = 0; c < param.min.size(); ++c)
        ranges += std::string(c ? ", " : "") + formatNumber(param.min[c]) + " to " + formatNumber(param.max.at(c));
      return "r,g,b within " + ranges;
    }
    case ParamKind::Choice: {
      std::string list = "an option's index or text:";
      for (std::size_t k = 0; k < param.options.size(); ++k)
        list += (k ? ", " : " ") + std::to_string(k) + " " + quoted(param.options[k]);
      return list;
    }
  }
  return {};
}

std::vector<double> parseValue(const ParamInfo& param, const std::string& text) {
  switch (param.kind) {
    case ParamKind::Choice:
      return {choice(param, text)};
    case ParamKind::Number: {
      double value = 0;
      if (!parseDouble(text, value)) refuse(param, text, "is not a number");
      if (param.wholeNumber && value != std::trunc(value)) refuse(param, text, "is not a whole number");
      // Both limits are themselves allowed. A NaN would slip through these comparisons, but
      // parseDouble has already turned it away.
      if (value < param.min.at(0) || value > param.max.at(0)) refuse(param, text, "is out of range");
      return {value};
    }
    case ParamKind::Colour: {
      std::vector<double> values;
      std::string_view rest = text;
      while (true) {
        const auto comma = rest.find(',');
        double value = 0;
        // On the last component `comma` is npos, and substr then takes all that remains. A
        // trailing comma, as in "1,0,", leaves an empty piece that fails to parse, so it is
        // refused too.
        if (!parseDouble(rest.substr(0, comma), value)) refuse(param, text, "is not a colour");
        values.push_back(value);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
      // The count is checked before the limits are indexed, since the loop below reads min[c]
      // without a bounds check.
      if (values.size() != param.min.size()) refuse(param, text, "is not a colour");
      for (std::size_t c = 0; c < values.size(); ++c)
        if (values[c] < param.min[c] || values[c] > param.max.at(c)) refuse(param, text, "is out of range");
      return values;
    }
  }
  return {};
}

std::vector<ParamInfo> settableParams(const testhost::ParamSet& params) {
  std::vector<ParamInfo> settable;
  for (const auto& param : params.params()) {
    ParamInfo info;
    info.name = param->name();
    // This is the value held at the moment of the call, so the list has to be built before a
    // preset or an assignment changes it.
    info.defaults = param->value();
    if (param->type() == kOfxParamTypeDouble || param->type() == kOfxParamTypeRGB) {
      info.kind = param->type() == kOfxParamTypeRGB ? ParamKind::Colour : ParamKind::Number;
      info.min = param->props().doubles(kOfxParamPropMin);
      info.max = param->props().doubles(kOfxParamPropMax);
    } else if (param->type() == kOfxParamTypeChoice) {
      info.kind = ParamKind::Choice;
      info.options = param->props().strings(kOfxParamPropChoiceOption);
    } else {
      // Parameters of other types are left out, so findParam cannot find them and the command line
      // cannot set them.
      continue;
    }
    if (param->props().has(kOfxPropLabel)) info.label = param->props().getString(kOfxPropLabel);
    if (param->props().has(kOfxParamPropHint)) info.hint = param->props().getString(kOfxParamPropHint);
    // The bundle declares its seeds as plain numbers but reads them whole.
    info.wholeNumber = info.kind == ParamKind::Number &&
                       (info.name == "seed" || info.name.ends_with("Seed"));
    settable.push_back(std::move(info));
  }
  return settable;
}

// The result points into `params` and is valid only while that vector is unchanged. Two passes are
// made so that an exact name beats an earlier one that differs only in case.
const ParamInfo* findParam(const std::vector<ParamInfo>& params, const std::string& name) {
  const auto exact = std::find_if(params.begin(), params.end(), [&](const ParamInfo& p) { return p.name == name; });
  if (exact != params.end()) return &*exact;
  const std::string wanted = lower(name);
  const auto any =
      std::find_if(params.begin(), params.end(), [&](const ParamInfo& p) { return lower(p.name) == wanted; });
  return any == params.end() ? nullptr : &*any;
}

std::vector<std::string> nearestNames(const std::vector<ParamInfo>& params, const std::string& name) {
  constexpr std::size_t shown = 3;
  const std::string wanted = lower(name);
  // Holds pointers to the names in `params` and copies only the winners, at most three.
  std::vector<std::pair<std::size_t, const std::string*>> ranked;
  for (const ParamInfo& param : params) ranked.emplace_back(editDistance(wanted, lower(param.name)), &param.name);
  const std::size_t count = std::min(shown, ranked.size());
  // Stable, so names equally near keep the bundle's order.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> names;
  for (std::size_t k = 0; k < count; ++k) names.push_back(*ranked[k].second);
  return names;
}

}  // namespace rendertool
