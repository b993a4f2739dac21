// Pressing "applyPreset": what is written, what keeps its animation, what is
// left alone, and that the host sees one closed edit whatever happens.

#include "tests/plugin/Fixture.h"

#include "scene/Controls.h"
#include "scene/Presets.h"

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace plugintest {
namespace {

using testhost::Fault;
using testhost::Instance;

// Presses the preset button on an instance with animated and plain parameters, then compares the
// host's parameters, call log and edit blocks with what a press may do. SetUp prepares the same
// state for each test, with preset 4 chosen and the current time at 0. A press reads and checks
// the preset number, opens an edit, writes the controls of the groups named here and closes the
// edit; the refusal tests break it at each of these stages. Expected values come from
// planets::preset and the control tables, so the group names here must match those in the tables.
const std::set<std::string_view> materialGroups = {"palette", "world", "surface", "gas", "air", "night", "rings"};

// Holds the keys next to the value, so comparing two states also notices a key that was added,
// moved or removed while the value stayed the same.
struct State {
  std::vector<double> value;
  std::map<OfxTime, std::vector<double>> keys;
  bool operator==(const State&) const = default;
};

class PresetTest : public PluginTest {
 protected:
  // Not owned: it points at the instance the fixture's host keeps, and is set anew by SetUp for
  // each test.
  Instance* effect = nullptr;

  void SetUp() override {
    effect = &created();
    // Animation on material parameters of each kind and on ones a preset keeps.
    effect->setKey("sea", 0, {0.1});
    effect->setKey("sea", 10, {0.9});
    effect->setKey("low", 0, {0.1, 0.1, 0.1});
    effect->setKey("low", 10, {0.2, 0.2, 0.2});
    // "kind" is a choice, which a press sets without deleting its keys, unlike the number "sea"
    // and the colour "low" above.
    effect->setKey("kind", 0, {2});
    effect->setKey("kind", 10, {3});
    effect->setKey("radius", 0, {0.1});
    effect->setKey("radius", 10, {0.5});
    effect->setValue("lightColor", {0.5, 0.25, 0.125});
    effect->setValue("moon1Size", 0.3);
    effect->setValue("quality", 2);
    effect->setValue("preset", 4);
    // Puts the current time on the first keys, so that setting "kind" changes the key at 0 and
    // adds none.
    host.setTime(0);
  }

  // Takes a snapshot of each parameter by name. It holds copies, so one taken before a press stays
  // valid for comparison afterwards.
  std::map<std::string, State> state() const {
    std::map<std::string, State> out;
    for (const auto& param : effect->params().params()) out[param->name()] = {param->value(), param->keys()};
    return out;
  }

  // Gathers the names from the four calls by which the plugin could change a parameter. Values a
  // test sets itself do not count: one test below sets "preset" and still expects this to be
  // empty.
  std::set<std::string> written() {
    std::set<std::string> names;
    for (const char* function : {"paramSetValue", "paramSetValueAtTime", "paramDeleteAllKeys", "paramDeleteKey"}) {
      for (const testhost::Call& call : calls(function)) names.insert(call.name);
    }
    return names;
  }
};

// Sorts each control into one of three outcomes: outside the material groups nothing changes,
// numbers and colours lose their keys and take the preset's value, and choices take the value but
// keep their keys.
TEST_F(PresetTest, AUserPressWritesThePresetIntoTheMaterialGroupsOnly) {
  const std::map<std::string, State> before = state();
  ASSERT_EQ(effect->instanceChanged("applyPreset", kOfxChangeUserEdited).status, kOfxStatOK);
  const planets::Settings p = planets::preset(4);
  const std::map<std::string, State> after = state();

  std::set<std::string> unkeyed;
  for (const planets::Control& c : planets::controls()) {
    const std::string name = c.name;
    // "preset" is left out by name, whatever its group, because a press must not overwrite the
    // selection it was made from.
    if (!materialGroups.count(c.group) || name == "preset") {
      EXPECT_EQ(after.at(name), before.at(name)) << name;
    } else if (c.options.empty()) {
      unkeyed.insert(name);
      EXPECT_TRUE(after.at(name).keys.empty()) << name;
      EXPECT_EQ(after.at(name).value, std::vector<double>{p.*c.member}) << name;
    } else {
      // A choice is set, not unkeyed: "kind" keeps its second key.
      EXPECT_EQ(effect->value(name, 0), std::vector<double>{p.*c.member}) << name;
      EXPECT_EQ(after.at(name).keys.size(), before.at(name).keys.size()) << name;
    }
  }
  for (const planets::ColorControl& c : planets::colors()) {
    const std::string name = c.name;
    if (!materialGroups.count(c.group)) {
      EXPECT_EQ(after.at(name), before.at(name)) << name;
    } else {
      unkeyed.insert(name);
      // The member is an array of three doubles, reached through a pointer to its first element.
      const double* rgb = p.*c.member;
      EXPECT_TRUE(after.at(name).keys.empty()) << name;
      EXPECT_EQ(after.at(name).value, (std::vector<double>{rgb[0], rgb[1], rgb[2]})) << name;
    }
  }
  // Fixed numbers that do not depend on the table: the loops above would also pass if the table
  // and the plugin were wrong in the same way, or if "kind" had no keys to begin with.
  EXPECT_EQ(effect->value("rings", 0), std::vector<double>{1});
  EXPECT_EQ(effect->param("kind").keys().size(), 2u);

  std::set<std::string> deleted;
  for (const testhost::Call& call : calls("paramDeleteAllKeys")) deleted.insert(call.name);
  // Equal sets mean that each number and colour was unkeyed, and that no choice or kept parameter
  // was.
  EXPECT_EQ(deleted, unkeyed);
}

TEST_F(PresetTest, ThePresetIsOneClosedEdit) {
  ASSERT_EQ(effect->instanceChanged("applyPreset", kOfxChangeUserEdited).status, kOfxStatOK);
  const auto& blocks = host.session().editBlocks();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].label, "Apply planet preset");
  EXPECT_TRUE(blocks[0].closed);
  for (const char* function : {"paramSetValue", "paramDeleteAllKeys"}) {
    const auto made = calls(function);
    EXPECT_FALSE(made.empty()) << function;
    // Each logged call carries the index of the edit block it was made in, so 0 places every write
    // inside the single block.
    for (const testhost::Call& call : made) EXPECT_EQ(call.editBlock, 0) << function << " " << call.name;
  }
}

// opensEdit tells whether the host accepted paramEditBegin, in which case exactly one paramEditEnd
// must follow. closesEdit tells whether the host accepted that end; the two differ only where
// paramEditEnd itself is refused.
struct Refusal {
  Fault fault;
  bool opensEdit;
  bool closesEdit;
};

// GoogleTest finds this by argument type and uses it to describe a failing case, instead of
// dumping the struct's bytes.
void PrintTo(const Refusal& r, std::ostream* out) { *out << r.fault.function << " " << r.fault.name; }

// Adds the parameter through WithParamInterface because the base class already derives from
// ::testing::Test.
class PresetRefused : public PresetTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PresetRefused, AnswersTheHostsStatusAndLeavesNoEditOpen) {
  const Refusal& r = GetParam();
  host.fail(r.fault);
  EXPECT_EQ(effect->instanceChanged("applyPreset", kOfxChangeUserEdited).status, r.fault.status);
  EXPECT_EQ(calls("paramEditEnd").size(), r.opensEdit ? 1u : 0u);
  const auto& blocks = host.session().editBlocks();
  if (r.opensEdit) {
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].closed, r.closesEdit);
  } else {
    EXPECT_TRUE(blocks.empty());
  }
}

// The rows follow the order of a press: reading the preset, opening the edit, writing a choice, a
// number and a colour, and closing the edit. A fault without a parameter name still gives a valid
// test name, such as "paramEditBegin_".
INSTANTIATE_TEST_SUITE_P(
    Faults, PresetRefused,
    ::testing::Values(Refusal{{"paramGetValue", "preset", kOfxStatErrBadHandle}, false, false},
                      Refusal{{"paramEditBegin", "", kOfxStatErrUnknown}, false, false},
                      Refusal{{"paramSetValue", "kind", kOfxStatErrValue}, true, true},
                      Refusal{{"paramSetValue", "sea", kOfxStatErrBadIndex}, true, true},
                      Refusal{{"paramDeleteAllKeys", "ringColor", kOfxStatErrBadHandle}, true, true},
                      Refusal{{"paramSetValue", "ringColor", kOfxStatFailed}, true, true},
                      Refusal{{"paramEditEnd", "", kOfxStatFailed}, true, false}),
    [](const auto& info) { return caseName({info.param.fault.function, info.param.fault.name}); });

// These two answers to paramDeleteAllKeys are tolerated and the value is still set, whereas
// kOfxStatErrBadHandle from the same call ends the press in the table above.
TEST_F(PresetTest, AHostWithoutAnimationGetsTheWholePreset) {
  // Such a host has no keys to delete and says so; the standard's host
  // support library answers this way by default.
  for (OfxStatus refusal : {kOfxStatErrMissingHostFeature, kOfxStatErrUnsupported}) {
    host.session().clearFaults();
    // First a full preset, so that the one under test changes every material.
    effect->setValue("preset", 4);
    ASSERT_EQ(effect->instanceChanged("applyPreset", kOfxChangeUserEdited).status, kOfxStatOK);
    effect->setValue("preset", 0);
    host.fail(Fault{"paramDeleteAllKeys", "", refusal, 0, -1});
    ASSERT_EQ(effect->instanceChanged("applyPreset", kOfxChangeUserEdited).status, kOfxStatOK) << refusal;
    const planets::Settings p = planets::preset(0);
    for (const planets::Control& c : planets::controls()) {
      if (!materialGroups.count(c.group) || std::string_view(c.name) == "preset") continue;
      // Compares the value at time 0 and not the keys, which may remain when the host cannot
      // delete them.
      EXPECT_EQ(effect->value(c.name, 0), std::vector<double>{p.*c.member})
          << c.name << " " << refusal;
    }
    for (const planets::ColorControl& c : planets::colors()) {
      if (!materialGroups.count(c.group)) continue;
      const double* rgb = p.*c.member;
      EXPECT_EQ(effect->value(c.name, 0), (std::vector<double>{rgb[0], rgb[1], rgb[2]})) << c.name;
    }
    const auto& blocks = host.session().editBlocks();
    ASSERT_FALSE(blocks.empty());
    // Two or more presses have been made by now, each with its own block, so the one under test is
    // the last.
    EXPECT_TRUE(blocks.back().closed);
  }
}

// A failed press is not rolled back. "kind" comes before "sea" and already holds the preset's 1
// instead of 2, while "low" comes later and keeps its first key.
TEST_F(PresetTest, WritesBeforeARefusalStayWritten) {
  host.fail(Fault{"paramSetValue", "sea", kOfxStatErrBadIndex});
  ASSERT_EQ(effect->instanceChanged("applyPreset", kOfxChangeUserEdited).status, kOfxStatErrBadIndex);
  EXPECT_EQ(effect->value("kind", 0), std::vector<double>{1});
  EXPECT_EQ(effect->value("low", 0), (std::vector<double>{0.1, 0.1, 0.1}));
}

TEST_F(PresetTest, OnlyAUserPressOfTheButtonApplies) {
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"applyPreset", kOfxChangePluginEdited},
      {"applyPreset", kOfxChangeTime},
      {"applyPreset", ""},
      {"preset", kOfxChangeUserEdited},
      {"sea", kOfxChangeUserEdited},
  };
  for (const auto& c : cases) {
    // A change that is not a user press of the button is answered with kOfxStatOK, not with an
    // error.
    EXPECT_EQ(effect->instanceChanged(c.name, c.reason).status, kOfxStatOK) << c.name << " " << c.reason;
  }
  EXPECT_TRUE(written().empty());
  EXPECT_TRUE(calls("paramEditBegin").empty());
}

// The number is checked before the edit is opened, so a refused preset leaves no empty edit block
// behind.
TEST_F(PresetTest, APresetOutsideTheTableWritesNothing) {
  for (double preset : {20.0, -1.0}) {
    effect->setValue("preset", preset);
    EXPECT_EQ(effect->instanceChanged("applyPreset", kOfxChangeUserEdited).status, kOfxStatErrValue) << preset;
  }
  EXPECT_TRUE(written().empty());
  EXPECT_TRUE(calls("paramEditBegin").empty());
}

}  // namespace
}  // namespace plugintest
