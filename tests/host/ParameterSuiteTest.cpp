// The parameter suite as a plug-in calls it: definition rules, variadic
// values, keyframes, and edit blocks in the call log.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tools/host/Parameters.h"

namespace {

using testhost::Param;
using testhost::ParamSet;
using testhost::Session;

const OfxParameterSuiteV1& suite = testhost::parameterSuite();

struct DefineCase {
  const char* type;
  const char* name;
  OfxStatus expected;
};

// The cases run in order against one set, so each clash depends on a definition made by an earlier
// row; moving a row can change its expected status.
TEST(ParameterSuite, DefinesEachNameOnceWhateverItsType) {
  Session session;
  // A set made this way accepts definitions; one made from another set, like the instance below,
  // refuses them.
  ParamSet set(session, true);
  const DefineCase cases[] = {
      {kOfxParamTypeGroup, "world", kOfxStatOK},
      {kOfxParamTypeDouble, "world", kOfxStatErrExists},  // groups share the names
      {kOfxParamTypeDouble, "radius", kOfxStatOK},
      {kOfxParamTypeChoice, "radius", kOfxStatErrExists},
      {kOfxParamTypePage, "world", kOfxStatErrExists},
      {"OfxParamTypeNothing", "other", kOfxStatErrUnknown},
      {kOfxParamTypeCustom, "custom", kOfxStatErrUnsupported},
      {kOfxParamTypeDouble, "", kOfxStatErrValue},
  };
  for (const DefineCase& c : cases)
    EXPECT_EQ(suite.paramDefine(set.handle(), c.type, c.name, nullptr), c.expected)
        << c.type << " " << c.name;
  // Only the group and the radius remain, so none of the refused definitions left an entry.
  EXPECT_EQ(set.params().size(), 2u);

  ParamSet instance(session, set);
  EXPECT_EQ(suite.paramDefine(instance.handle(), kOfxParamTypeDouble, "late", nullptr), kOfxStatErrBadHandle);
}

// Gives each test an instance with an RGB, a choice, a double and a push button parameter. The
// session is declared first because both sets are built on it, and so it is destroyed last.
class Parameters : public ::testing::Test {
 protected:
  Parameters() : descriptor(session, true) {
    define(kOfxParamTypeRGB, "tint");
    define(kOfxParamTypeChoice, "kind");
    define(kOfxParamTypeDouble, "spin");
    define(kOfxParamTypePushButton, "press");
    // Defaults must be in place before the instance is made, because that is when it takes its
    // starting values from them.
    descriptor.get("tint").props().setDoubles(kOfxParamPropDefault, {0.1, 0.2, 0.3});
    descriptor.get("kind").props().setInt(kOfxParamPropDefault, 2);
    instance = std::make_unique<ParamSet>(session, descriptor);
  }

  // Returns void because ASSERT needs it; a failure leaves only this helper, and the constructor
  // carries on.
  void define(const char* type, const char* name) {
    ASSERT_EQ(suite.paramDefine(descriptor.handle(), type, name, nullptr), kOfxStatOK);
  }

  OfxParamHandle handle(const char* name) {
    OfxParamHandle out = nullptr;
    EXPECT_EQ(suite.paramGetHandle(instance->handle(), name, &out, nullptr), kOfxStatOK);
    return out;
  }

  Session session;
  ParamSet descriptor;
  std::unique_ptr<ParamSet> instance;
};

TEST_F(Parameters, InstancesStartFromTheDeclaredDefaults) {
  EXPECT_EQ(instance->get("tint").value(), (std::vector<double>{0.1, 0.2, 0.3}));
  // Values are held as doubles whatever the type, so the integer default of a choice reads back as
  // a one-element list.
  EXPECT_EQ(instance->get("kind").value(), (std::vector<double>{2}));
}

TEST_F(Parameters, CarriesVariadicDoublesAndIntsIntact) {
  // Through the suite's own variadic pointers, as a separate binary would.
  ASSERT_EQ(suite.paramSetValue(handle("tint"), 0.25, 0.5, 0.75), kOfxStatOK);
  // Variadic arguments are not converted to the parameter's type: a choice needs an int here and a
  // double needs a literal such as 1.0, since a mismatch is undefined behaviour.
  ASSERT_EQ(suite.paramSetValue(handle("kind"), 4), kOfxStatOK);
  double r = 0, g = 0, b = 0;
  int kind = 0;
  // The tint has no keys, so asking at time 3 gives the value just set.
  ASSERT_EQ(suite.paramGetValueAtTime(handle("tint"), 3.0, &r, &g, &b), kOfxStatOK);
  ASSERT_EQ(suite.paramGetValue(handle("kind"), &kind), kOfxStatOK);
  EXPECT_EQ(r, 0.25);
  EXPECT_EQ(g, 0.5);
  EXPECT_EQ(b, 0.75);
  EXPECT_EQ(kind, 4);
  // A push button holds no value to read.
  EXPECT_EQ(suite.paramGetValue(handle("press"), &kind), kOfxStatErrUnsupported);
}

struct KeyCase {
  OfxTime time;
  double spin;
  int kind;
};

TEST_F(Parameters, InterpolatesDoublesAndStepsIntegers) {
  Param& spin = instance->get("spin");
  spin.setKey(0, {0});
  spin.setKey(10, {1});
  Param& kind = instance->get("kind");
  kind.setKey(0, {1});
  kind.setKey(10, {3});
  // Doubles are linear between keys, so time 2.5 gives 0.25. Integers hold the earlier key until
  // the next one is reached: 1 at 9.99, then 3 at 10. Before the first key and after the last, the
  // nearest key's value holds.
  const KeyCase cases[] = {{-5, 0, 1}, {0, 0, 1}, {2.5, 0.25, 1}, {9.99, 0.999, 1}, {10, 1, 3}, {40, 1, 3}};
  for (const KeyCase& c : cases) {
    // No case expects -1, so a call that reports success without writing its output is noticed.
    double value = -1;
    int choice = -1;
    ASSERT_EQ(suite.paramGetValueAtTime(spin.handle(), c.time, &value), kOfxStatOK);
    ASSERT_EQ(suite.paramGetValueAtTime(kind.handle(), c.time, &choice), kOfxStatOK);
    EXPECT_DOUBLE_EQ(value, c.spin) << "time " << c.time;
    EXPECT_EQ(choice, c.kind) << "time " << c.time;
  }
}

TEST_F(Parameters, SettingAnAnimatedValueKeysItAtTheHostTime) {
  Param& spin = instance->get("spin");
  spin.setKey(0, {0});
  spin.setKey(10, {1});
  session.setTime(5);
  ASSERT_EQ(suite.paramSetValue(spin.handle(), 7.0), kOfxStatOK);
  // The write adds a third key at time 5, where interpolation alone would have given 0.5.
  EXPECT_EQ(spin.keys().size(), 3u);
  EXPECT_EQ(spin.valueAt(5), (std::vector<double>{7}));

  ASSERT_EQ(suite.paramDeleteAllKeys(spin.handle()), kOfxStatOK);
  // Starts away from 0 so that the count below must come from the call.
  unsigned int keys = 99;
  ASSERT_EQ(suite.paramGetNumKeys(spin.handle(), &keys), kOfxStatOK);
  EXPECT_EQ(keys, 0u);
  // Removing the keys leaves 7 as the plain value, not the 0 that was keyed at this time.
  EXPECT_EQ(spin.valueAt(0), (std::vector<double>{7}));
  // With no keys left, setting replaces the plain value and does not start a new animation.
  ASSERT_EQ(suite.paramSetValue(spin.handle(), 2.0), kOfxStatOK);
  EXPECT_TRUE(spin.keys().empty());
  EXPECT_EQ(spin.value(), (std::vector<double>{2}));
}

TEST_F(Parameters, LogsCallsInsideAndOutsideEditBlocks) {
  ASSERT_EQ(suite.paramSetValue(handle("spin"), 1.0), kOfxStatOK);
  ASSERT_EQ(suite.paramEditBegin(instance->handle(), "Apply"), kOfxStatOK);
  // The fault names both the call and the parameter, so the write to spin inside the same block
  // still succeeds.
  session.addFault({"paramSetValue", "kind", kOfxStatErrValue});
  EXPECT_EQ(suite.paramSetValue(handle("kind"), 1), kOfxStatErrValue);
  ASSERT_EQ(suite.paramSetValue(handle("spin"), 2.0), kOfxStatOK);
  ASSERT_EQ(suite.paramEditEnd(instance->handle()), kOfxStatOK);
  // An end without an open block fails, and the block count below stays at one.
  EXPECT_EQ(suite.paramEditEnd(instance->handle()), kOfxStatFailed);

  ASSERT_EQ(session.editBlocks().size(), 1u);
  EXPECT_EQ(session.editBlocks()[0].label, "Apply");
  EXPECT_TRUE(session.editBlocks()[0].closed);
  const auto sets = session.callsOf("paramSetValue");
  ASSERT_EQ(sets.size(), 3u);
  // The index is -1 outside any block and otherwise a position in editBlocks. The refused call is
  // logged too, with its status, which is why three entries are expected.
  EXPECT_EQ(sets[0].editBlock, -1);
  EXPECT_EQ(sets[1].editBlock, 0);
  EXPECT_EQ(sets[1].status, kOfxStatErrValue);
  EXPECT_EQ(sets[2].editBlock, 0);
  EXPECT_EQ(sets[2].values, (std::vector<double>{2}));
  EXPECT_EQ(instance->get("kind").value(), (std::vector<double>{2}));  // the refused write left it
}

}  // namespace
