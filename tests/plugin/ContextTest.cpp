// Describe in context: the clips of each context and every definition the
// host stores in its projects, in the order the plug-in makes them.

#include "tests/plugin/Fixture.h"

#include "scene/Controls.h"
#include "scene/Presets.h"

#include <ostream>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace plugintest {
namespace {

using Strings = std::vector<std::string>;
using Ints = std::vector<int>;
using Doubles = std::vector<double>;

// The order counts: the tests below expect the groups to be defined in this sequence and the page
// to list them in it. The ring group is called ringSystem because a parameter inside it already
// has the name rings, and both live in one parameter set.
const Strings groupNames = {"world", "placement", "motion",     "moons", "moon1", "moon2",
                            "moon3", "palette",   "surface",    "gas",   "air",   "night",
                            "ringSystem", "light", "finish",    "composite", "processing"};

TEST_F(PluginTest, DefinesGroupsThenControlsThenColoursThenButtonThenPage) {
  describeIn(general);
  const auto& params = host.contextDescriptor(general).params().params();
  // Built from the same control and colour tables the scene code offers, so a new control needs no
  // edit here, while a new group has to be added to groupNames. Comparing type and name as pairs
  // in one vector catches a swap, a gap or a wrong type alike.
  std::vector<std::pair<std::string, std::string>> expected;
  for (const std::string& group : groupNames) expected.emplace_back(kOfxParamTypeGroup, group);
  for (const planets::Control& c : planets::controls()) {
    // A control with options is a choice; one without is a plain double.
    expected.emplace_back(c.options.empty() ? kOfxParamTypeDouble : kOfxParamTypeChoice, c.name);
  }
  for (const planets::ColorControl& c : planets::colors()) expected.emplace_back(kOfxParamTypeRGB, c.name);
  expected.emplace_back(kOfxParamTypePushButton, "applyPreset");
  expected.emplace_back(kOfxParamTypePage, "controls");

  std::vector<std::pair<std::string, std::string>> defined;
  for (const auto& param : params) defined.emplace_back(param->type(), param->name());
  EXPECT_EQ(defined, expected);
}

TEST_F(PluginTest, EveryParameterSitsInADeclaredGroupOnTheOnePage) {
  describeIn(general);
  const testhost::ParamSet& set = host.contextDescriptor(general).params();
  const std::set<std::string> groups(groupNames.begin(), groupNames.end());
  for (const auto& param : set.params()) {
    // Groups and the page are the containers, so they are left out. Colours and the push button do
    // go through the parent check.
    if (param->type() == kOfxParamTypeGroup || param->type() == kOfxParamTypePage) continue;
    EXPECT_TRUE(groups.count(param->props().getString(kOfxParamPropParent))) << param->name();
  }
  // The page holds the groups alone, and parameters reach it through their group; the comparison
  // includes the order.
  EXPECT_EQ(set.get("controls").props().strings(kOfxParamPropPageChild), groupNames);
}

using Value = std::variant<Ints, Doubles, Strings>;

// One expected property of one parameter, group or page. A choice's default is its option index,
// so it is written as Ints, while a colour's default is three Doubles.
struct Spot {
  const char* param;
  const char* property;
  Value expected;
};

// GoogleTest finds this by its name and argument type and prints the pair on failure, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const Spot& s, std::ostream* out) { *out << s.param << " " << s.property; }

class DeclaredProperty : public PluginTest, public ::testing::WithParamInterface<Spot> {};

TEST_P(DeclaredProperty, HoldsItsValue) {
  describeIn(general);
  const Spot& spot = GetParam();
  // Groups, the page and ordinary parameters share one set, so a single lookup serves every row.
  const testhost::PropertySet& p = host.contextDescriptor(general).param(spot.param).props();
  // get_if returns null when the variant holds another alternative, so the branches try the types
  // in turn and the last can only be Strings. The whole vector is compared, so a missing or extra
  // element fails too.
  if (auto* ints = std::get_if<Ints>(&spot.expected)) {
    EXPECT_EQ(p.ints(spot.property), *ints);
  } else if (auto* doubles = std::get_if<Doubles>(&spot.expected)) {
    EXPECT_EQ(p.doubles(spot.property), *doubles);
  } else {
    EXPECT_EQ(p.strings(spot.property), std::get<Strings>(spot.expected));
  }
}

const char* colourHint = "Linear Rec.709 reflectance / tint, independent of timeline encoding.";

// A sample of the definitions rather than a full listing. The test name is made from parameter and
// property, and GoogleTest needs unique names within a suite, so each pair should appear once. The
// colour rows check all three components: ringColor, for example, has a minimum of 0, 0, 0 and a
// maximum of 1, 1, 1.
INSTANTIATE_TEST_SUITE_P(
    Spots, DeclaredProperty,
    ::testing::Values(
        Spot{"world", kOfxPropLabel, Strings{"Planet preset"}},
        Spot{"world", kOfxParamPropGroupOpen, Ints{1}},
        Spot{"placement", kOfxParamPropGroupOpen, Ints{0}},
        Spot{"ringSystem", kOfxPropLabel, Strings{"Rings"}},
        Spot{"ringSystem", kOfxParamPropGroupOpen, Ints{0}},
        Spot{"processing", kOfxPropLabel, Strings{"Processing and color"}},
        Spot{"preset", kOfxParamPropChoiceOption, Strings(planets::presetNames())},
        Spot{"preset", kOfxParamPropHint,
             Strings{"Choose a preset, then press Apply planet preset. Replaces material and rings; keeps "
                     "framing, light, scene and output settings."}},
        Spot{"preset", kOfxParamPropAnimates, Ints{0}},
        Spot{"seed", kOfxParamPropDefault, Doubles{27}},
        Spot{"seed", kOfxParamPropMax, Doubles{1000000}},
        Spot{"tilt", kOfxPropLabel, Strings{"Axis tilt"}},
        Spot{"tilt", kOfxParamPropParent, Strings{"placement"}},
        Spot{"tilt", kOfxParamPropDefault, Doubles{-20}},
        Spot{"tilt", kOfxParamPropMin, Doubles{-180}},
        Spot{"tilt", kOfxParamPropDisplayMin, Doubles{-180}},
        Spot{"tilt", kOfxParamPropDisplayMax, Doubles{180}},
        Spot{"tilt", kOfxParamPropAnimates, Ints{1}},
        Spot{"moon2Size", kOfxParamPropDefault, Doubles{0.1}},
        Spot{"moon2Size", kOfxParamPropParent, Strings{"moon2"}},
        Spot{"cloudHeight", kOfxParamPropMin, Doubles{0.001}},
        Spot{"cloudProfile", kOfxPropLabel, Strings{"Day\u2013night edge"}},
        Spot{"cloudProfile", kOfxParamPropChoiceOption, Strings{"Soft twilight", "Sunlit storm tops"}},
        Spot{"oceanReflections", kOfxParamPropDefault, Ints{1}},
        Spot{"oceanReflections", kOfxParamPropHint, Strings{""}},
        Spot{"quality", kOfxParamPropChoiceOption,
             Strings{"Draft (1 sample)", "Fine (16 samples)", "Final (64 samples)", "Balanced (gas giants)"}},
        Spot{"quality", kOfxParamPropDefault, Ints{1}},
        Spot{"rings", kOfxPropLabel, Strings{"Rings"}},
        Spot{"rings", kOfxParamPropParent, Strings{"ringSystem"}},
        Spot{"rings", kOfxParamPropChoiceOption, Strings{"Off", "On"}},
        Spot{"ringInner", kOfxParamPropParent, Strings{"ringSystem"}},
        Spot{"ringInner", kOfxParamPropHint, Strings{"Measured in planet radii."}},
        Spot{"ringColor", kOfxParamPropParent, Strings{"ringSystem"}},
        Spot{"ringColor", kOfxParamPropDefault, Doubles{0.65, 0.52, 0.35}},
        Spot{"ringColor", kOfxParamPropMin, Doubles{0, 0, 0}},
        Spot{"ringColor", kOfxParamPropMax, Doubles{1, 1, 1}},
        Spot{"skyColor", kOfxParamPropHint, Strings{colourHint}},
        Spot{"skyColor", kOfxParamPropParent, Strings{"composite"}},
        Spot{"low", kOfxPropLabel, Strings{"Lowland / dark band"}},
        Spot{"low", kOfxParamPropDefault, Doubles{0.045, 0.085, 0.025}},
        Spot{"applyPreset", kOfxPropLabel, Strings{"Apply planet preset"}},
        Spot{"applyPreset", kOfxParamPropParent, Strings{"world"}},
        Spot{"applyPreset", kOfxParamPropHint,
             Strings{"Resets material and ring controls, including their animation. Preserves framing, "
                     "lighting, rendered-color controls, scene, output, and quality."}},
        Spot{"controls", kOfxPropLabel, Strings{"Orrelux"}}),
    [](const auto& info) { return caseName({info.param.param, info.param.property}); });

// What one clip must declare. The two flags are ints because the host stores them as int
// properties, and the components are compared in order.
struct ClipSpot {
  const char* clip;
  Strings components;
  int optional;
  int isMask;
};

TEST_F(PluginTest, ClipsFollowTheContext) {
  const struct {
    const char* context;
    std::vector<ClipSpot> clips;
  } cases[] = {
      {filter,
       {{"Source", {kOfxImageComponentRGBA, kOfxImageComponentRGB}, 0, 0},
        {"Output", {kOfxImageComponentRGBA, kOfxImageComponentRGB}, 0, 0}}},
      {general,
       {{"Source", {kOfxImageComponentRGBA, kOfxImageComponentRGB}, 0, 0},
        {"Output", {kOfxImageComponentRGBA, kOfxImageComponentRGB}, 0, 0},
        {"Mask", {kOfxImageComponentRGBA, kOfxImageComponentAlpha}, 1, 1}}},
  };
  // One load serves both contexts, so describing the filter context must not leave anything behind
  // that changes the general one.
  loadAndDescribe();
  for (const auto& c : cases) {
    ASSERT_EQ(host.describeInContext(c.context), kOfxStatOK);
    const auto& clips = host.contextDescriptor(c.context).clips();
    // Stops the test on a mismatch, because the loop below uses the same index for both lists.
    ASSERT_EQ(clips.size(), c.clips.size()) << c.context;
    for (std::size_t i = 0; i < clips.size(); ++i) {
      const ClipSpot& want = c.clips[i];
      const testhost::PropertySet& p = clips[i]->props();
      EXPECT_EQ(clips[i]->name(), want.clip);
      EXPECT_EQ(p.strings(kOfxImageEffectPropSupportedComponents), want.components) << want.clip;
      EXPECT_EQ(p.getInt(kOfxImageClipPropOptional), want.optional) << want.clip;
      EXPECT_EQ(p.getInt(kOfxImageClipPropIsMask), want.isMask) << want.clip;
      EXPECT_EQ(p.getInt(kOfxImageEffectPropTemporalClipAccess), 0) << want.clip;
      EXPECT_EQ(p.getString(kOfxImageClipPropFieldExtraction), kOfxImageFieldBoth) << want.clip;
    }
  }
}

TEST_F(PluginTest, AHostThatNamesNoContextGetsTheFilterClips) {
  loadAndDescribe();
  // The callback edits the in-arguments before the plug-in sees them. The host still files the
  // result under the general context, so that is where the clips are looked up. The preceding test
  // finds a Mask clip there when the context is named; its absence here shows the fallback.
  ASSERT_EQ(host.describeInContext(general, [](testhost::PropertySet& in) { in.erase(kOfxImageEffectPropContext); }),
            kOfxStatOK);
  EXPECT_EQ(host.contextDescriptor(general).findClip("Mask"), nullptr);
  EXPECT_NE(host.contextDescriptor(general).findClip("Source"), nullptr);
}

TEST_F(PluginTest, ARefusedDefinitionOrPropertyEndsTheDescription) {
  // The rows refuse a clip, a group, a control and several kinds of property, so the error has to
  // get out from different depths of the description. The 16 in the last row equals the index of
  // the last of the 17 names in groupNames, so the page's children are covered to their end.
  const testhost::Fault faults[] = {
      {"clipDefine", "Mask", kOfxStatErrExists},
      {"paramDefine", "ringSystem", kOfxStatErrExists},
      {"paramDefine", "quality", kOfxStatErrUnsupported},
      {"propSetString", kOfxParamPropHint, kOfxStatErrUnknown},
      {"propSetString", kOfxParamPropChoiceOption, kOfxStatErrBadIndex},
      {"propSetDouble", kOfxParamPropDisplayMax, kOfxStatErrValue},
      {"propSetString", kOfxParamPropPageChild, kOfxStatErrBadIndex, 16},
  };
  loadAndDescribe();
  for (const testhost::Fault& fault : faults) {
    // Drops the previous row's fault, which would otherwise still be armed and could end the
    // description first. All rows share one load, so a refused description must leave the plug-in
    // able to start another.
    host.session().clearFaults();
    host.fail(fault);
    // The host's own status must come back unchanged; a general failure code in its place would
    // fail these rows.
    EXPECT_EQ(host.describeInContext(general), fault.status) << fault.function << " " << fault.name;
  }
}

}  // namespace
}  // namespace plugintest
