// Parameter values as typed on the command line, checked against what the
// bundle describes, and refusals that say what is allowed.

#include "tools/render/ParameterText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using rendertool::ParamInfo;
using rendertool::ParamKind;
using rendertool::parseValue;

// The fields are filled by position. After the kind come the lower and the upper limits, one for
// each component, and then the option texts of a choice. The refusals below expect these limits
// back in their messages, as "from 0.002 to 3".
const ParamInfo radius{"radius", ParamKind::Number, {0.002}, {3}, {}, {0.28}, "Planet radius",
                       "Fraction of frame height."};
// A range on both sides of zero, so that a leading minus has to be read as part of the number.
const ParamInfo tilt{"tilt", ParamKind::Number, {-180}, {180}, {}, {-20}, "Axis tilt", "In degrees."};
// A choice has no limits of its own; its index is checked against the number of texts, here 0 to
// 3. "Fine" and "Final" share their first letter on purpose of the tests below: "F" fits both and
// is refused, while "B" fits index 3 alone.
const ParamInfo quality{"quality", ParamKind::Choice, {}, {},
                        {"Draft (1 sample)", "Fine (16 samples)", "Final (64 samples)", "Balanced (gas giants)"},
                        {1}, "Sampling", ""};
// Names that share long beginnings: "linear" fits indexes 2 and 6 and is refused, while "Linear
// Rec.2" fits 6 alone.
const ParamInfo encoding{"encoding", ParamKind::Choice, {}, {},
                         {"Rec.709 gamma 2.4", "sRGB", "Linear Rec.709", "DaVinci Wide Gamut / Intermediate",
                          "ACEScct", "ACEScg", "Linear Rec.2020"},
                         {0}, "Timeline color encoding", ""};
// Three components, each with limits of its own, so one component out of range is enough to refuse
// the colour.
const ParamInfo lightColor{"lightColor", ParamKind::Colour, {0, 0, 0}, {1, 1, 1}, {}, {1, 1, 1}, "Light color", ""};

struct Accepted {
  // Points at one of the constants above, which outlive the table.
  const ParamInfo* param;
  std::string text;
  // All kinds give doubles: a number one, a choice its index, a colour three.
  std::vector<double> values;
};

TEST(ParameterText, TurnsTextIntoHostValues) {
  const Accepted cases[] = {
      {&radius, "0.3", {0.3}},
      {&radius, "+0.3", {0.3}},
      {&radius, "3", {3}},
      {&radius, "0.002", {0.002}},
      {&radius, "2e-1", {0.2}},
      {&tilt, "-180", {-180}},
      {&quality, "0", {0}},
      {&quality, "3", {3}},
      {&quality, "Final (64 samples)", {2}},
      {&quality, "final (64 SAMPLES)", {2}},
      {&quality, "draft", {0}},
      {&quality, "B", {3}},
      {&encoding, "srgb", {1}},
      // An option's whole text wins over its being the start of another.
      {&encoding, "ACEScct", {4}},
      {&encoding, "acescg", {5}},
      {&encoding, "Linear Rec.2", {6}},
      {&lightColor, "1,0.5,0", {1, 0.5, 0}},
      {&lightColor, "0,0,1", {0, 0, 1}},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.param->name + " " + c.text);
    try {
      // Compares length and exact values, so a colour that came back with two components would
      // fail.
      EXPECT_EQ(parseValue(*c.param, c.text), c.values);
    } catch (const std::invalid_argument& error) {
      ADD_FAILURE() << error.what();
    }
  }
}

struct Refused {
  const ParamInfo* param;
  std::string text;
  std::string message;  // must appear in the refusal
};

TEST(ParameterText, RefusalsListWhatIsAllowed) {
  // A choice tells its bad inputs apart: "4" is a whole number past the last index, "1.5" is a
  // number but not a whole one, and "ultra" is no number at all. An index too long for any integer
  // type must be refused as well, not wrapped into the valid range.
  const Refused cases[] = {
      {&radius, "5", "radius: \"5\" is out of range; give a number from 0.002 to 3"},
      {&radius, "0.001", "out of range"},
      {&radius, "wide", "is not a number; give a number from 0.002 to 3"},
      {&radius, "0.3x", "is not a number"},
      {&radius, "", "is not a number"},
      {&radius, "nan", "is not a number"},
      {&radius, "inf", "is not a number"},
      {&tilt, "-180.5", "give a number from -180 to 180"},
      {&quality, "4", "is not an option index"},
      {&quality, "99999999999999999999", "is not an option index"},
      {&quality, "-1", "is not an option"},
      {&quality, "ultra",
       "give an option's index or text: 0 \"Draft (1 sample)\", 1 \"Fine (16 samples)\", 2 \"Final (64 samples)\", "
       "3 \"Balanced (gas giants)\""},
      {&quality, "F", "matches more than one option"},
      // An option index is a whole number, never rounded.
      {&quality, "1.5", "quality: \"1.5\" is not a whole number; give an option's index or text"},
      {&quality, "0.999", "is not a whole number"},
      {&encoding, "-2.5", "is not a whole number"},
      {&quality, "", "is not an option"},
      {&encoding, "linear", "matches more than one option"},
      {&lightColor, "1,1", "is not a colour; give r,g,b with each component from 0 to 1"},
      {&lightColor, "1,1,1,1", "is not a colour"},
      {&lightColor, "1,,1", "is not a colour"},
      {&lightColor, "red", "is not a colour"},
      {&lightColor, "1,1.5,1", "is out of range"},
      {&lightColor, "-0.1,0,0", "is out of range"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.param->name + " " + c.text);
    try {
      // Refusals come as std::invalid_argument here, not as the UsageError of the command line.
      parseValue(*c.param, c.text);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_THAT(error.what(), testing::HasSubstr(c.message));
    }
  }
}

TEST(ParameterText, NamesInAnyCaseAndTheNearestToAMistypedOne) {
  // Two more names close to lightColor, so that the order of suggestions has something to decide.
  const ParamInfo cloudColor{"cloudColor", ParamKind::Colour, {0, 0, 0}, {1, 1, 1}, {}, {1, 1, 1}, "", ""};
  const ParamInfo cloudCover{"cloudCover", ParamKind::Number, {0}, {1}, {}, {0.5}, "", ""};
  const std::vector<ParamInfo> params = {radius, tilt, quality, encoding, lightColor, cloudColor, cloudCover};
  const struct {
    std::string name;
    const char* found;  // null: unknown
  } lookups[] = {
      {"radius", "radius"}, {"RADIUS", "radius"}, {"LightColor", "lightColor"}, {"lightcolour", nullptr}, {"", nullptr},
  };
  for (const auto& c : lookups) {
    // Case is ignored but spelling is not: "lightcolour" has one letter too many and finds
    // nothing, and so does an empty name.
    const ParamInfo* found = rendertool::findParam(params, c.name);
    if (!c.found) {
      EXPECT_EQ(found, nullptr) << c.name;
    } else {
      // Stops the test on null, because the next line reads through the pointer.
      ASSERT_NE(found, nullptr) << c.name;
      EXPECT_EQ(found->name, c.found);
    }
  }
  // At most three names, the nearest first: seven parameters are offered and three come back.
  EXPECT_THAT(rendertool::nearestNames(params, "lightcolour"),
              testing::ElementsAre("lightColor", "cloudColor", "cloudCover"));
  EXPECT_THAT(rendertool::nearestNames(params, "RADUIS"), testing::ElementsAre("radius", "tilt", "quality"));
  // A list shorter than three gives what it has, however far the name is from the typed one.
  EXPECT_THAT(rendertool::nearestNames({radius}, "x"), testing::ElementsAre("radius"));
}

// The last check uses 0.1 + 0.2, which as a double is 0.30000000000000004 and not 0.3. The text
// must therefore keep as many digits as the value needs, while 0.28 stays as short as it was
// typed.
TEST(ParameterText, ValuesAreShownAsTheyAreTyped) {
  EXPECT_EQ(rendertool::formatValue(radius, {0.28}), "0.28");
  // No exponent for a round million. The value is far above the radius limit of 3, so formatting
  // does not check the range.
  EXPECT_EQ(rendertool::formatValue(radius, {1000000}), "1000000");
  EXPECT_EQ(rendertool::formatValue(quality, {1}), "1 \"Fine (16 samples)\"");
  EXPECT_EQ(rendertool::formatValue(lightColor, {1, 0.5, 0.25}), "1,0.5,0.25");
  // What is shown parses back to the same value.
  EXPECT_EQ(parseValue(radius, rendertool::formatValue(radius, {0.1 + 0.2})), std::vector<double>{0.1 + 0.2});
}

}  // namespace
