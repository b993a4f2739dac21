// Instances: their life, reading the parameters at a time, and the small
// actions answered from them.

#include "tests/plugin/Fixture.h"

#include "scene/Controls.h"

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace plugintest {
namespace {

using testhost::Fault;
using testhost::Instance;

// Drives one plugin instance through the test host: set parameters, clips or faults, send an
// action, then check its status, its out arguments and the calls the host logged. Most tests start
// from created(), which loads, describes and creates the instance and then empties the call log,
// so that calls() shows just what the tested action did. Injected faults live in the host's
// session and created() does not clear them, so tests that loop over faults clear them at the
// start of each pass. The instance data pointer stands for the plugin's record: create sets it,
// destroy clears it, and the other actions depend on it.
TEST_F(PluginTest, CreateAttachesARecordAndDestroyClearsIt) {
  Instance& effect = created();
  EXPECT_NE(effect.instanceData(), nullptr);
  EXPECT_EQ(effect.destroy(), kOfxStatOK);
  EXPECT_EQ(effect.instanceData(), nullptr);
}

// The host's Instance object outlives the plugin's record, so actions can still be sent after
// destroy. Each of them has to notice the missing record and answer kOfxStatErrBadHandle, a second
// destroy included.
TEST_F(PluginTest, InstanceActionsAfterDestroyFindNoRecord) {
  Instance& effect = created();
  ASSERT_EQ(effect.destroy(), kOfxStatOK);
  EXPECT_EQ(effect.destroy(), kOfxStatErrBadHandle);
  EXPECT_EQ(effect.instanceChanged("applyPreset", kOfxChangeUserEdited).status, kOfxStatErrBadHandle);
  EXPECT_EQ(effect.isIdentity(0, {0, 0, 64, 32}).status, kOfxStatErrBadHandle);
  EXPECT_EQ(effect.regionOfDefinition(0).status, kOfxStatErrBadHandle);
  EXPECT_EQ(effect.regionsOfInterest(0, {0, 0, 64, 32}).status, kOfxStatErrBadHandle);
  EXPECT_EQ(effect.clipPreferences().status, kOfxStatErrBadHandle);
}

// Breaks create at different steps: fetching the parameter set, fetching one parameter, storing
// the record pointer, and finding the output clip. Whichever step fails, its own status comes back
// and the host is left without a record.
TEST_F(PluginTest, ACreateThatFailsAttachesNothing) {
  const struct {
    Fault fault;
    const char* missingClip;
    OfxStatus status;
  } cases[] = {
      {{"getParamSet", "", kOfxStatErrBadHandle}, nullptr, kOfxStatErrBadHandle},
      {{"paramGetHandle", "skyColor", kOfxStatErrUnknown}, nullptr, kOfxStatErrUnknown},
      {{"propSetPointer", kOfxPropInstanceData, kOfxStatErrValue}, nullptr, kOfxStatErrValue},
      {{}, "Output", kOfxStatErrUnknown},
  };
  // Describing comes before any fault is set, so the faults can only hit create.
  describeIn(general);
  for (const auto& c : cases) {
    // A fault left over from the row before would otherwise fail this row for the wrong reason.
    host.session().clearFaults();
    // The last row has no fault, only a clip to remove, so its empty function name must not reach
    // host.fail.
    if (!c.fault.function.empty()) host.fail(c.fault);
    Instance& effect = host.instantiate(general);
    if (c.missingClip) effect.removeClip(c.missingClip);
    EXPECT_EQ(effect.create(), c.status) << c.fault.function << c.fault.name;
    EXPECT_EQ(effect.instanceData(), nullptr);
  }
}

// The mask is optional, unlike the output clip, whose absence makes create fail in the test above.
TEST_F(PluginTest, AMissingMaskClipIsNoFailure) {
  describeIn(general);
  Instance& effect = host.instantiate(general);
  effect.removeClip("Mask");
  EXPECT_EQ(effect.create(), kOfxStatOK);
}

// Destroy may free the record only after the host has accepted the cleared pointer. Both refusals
// stop it before that point: one at the write of the null pointer, the other at the property set
// lookup just before it, where the trailing 1 lets the first lookup pass.
TEST_F(PluginTest, ARefusedClearKeepsTheRecordTheEffectStillNames) {
  // The second getPropertySet of a destroy is the one before the clear.
  const Fault refusals[] = {
      {"propSetPointer", kOfxPropInstanceData, kOfxStatErrBadIndex},
      {"getPropertySet", "", kOfxStatErrBadHandle, 1},
  };
  for (const Fault& refusal : refusals) {
    // Needed before created(), which loads and describes again and must not run into a fault of
    // the pass before.
    host.session().clearFaults();
    Instance& effect = created();
    void* record = effect.instanceData();
    host.fail(refusal);
    EXPECT_EQ(effect.destroy(), refusal.status) << refusal.function;
    // The host kept its pointer: the record must still be alive behind it, so
    // every later action, a second destroy among them, works on it (a freed
    // record shows up here as a use after free or a double free).
    ASSERT_EQ(effect.instanceData(), record) << refusal.function;
    // After a refused destroy the host still counts the instance as created, so it may go on
    // sending actions.
    EXPECT_TRUE(effect.created());
    EXPECT_EQ(effect.regionOfDefinition(0).status, kOfxStatOK) << refusal.function;
    EXPECT_EQ(effect.isIdentity(0, {0, 0, 64, 32}).status, kOfxStatReplyDefault) << refusal.function;
    // The fault is not cleared in between, so this relies on it having been used up by the first
    // destroy.
    EXPECT_EQ(effect.destroy(), kOfxStatOK) << refusal.function;
    EXPECT_EQ(effect.instanceData(), nullptr) << refusal.function;
  }
}

// The existing record wins: the second create answers kOfxStatErrExists, the pointer stays the
// same, and a single destroy is enough to clear it.
TEST_F(PluginTest, ASecondCreateIsRefusedAndKeepsTheFirstRecord) {
  Instance& effect = created();
  void* record = effect.instanceData();
  // A leaked first record or a freed one in use shows under the sanitizers.
  EXPECT_EQ(effect.create(), kOfxStatErrExists);
  EXPECT_EQ(effect.instanceData(), record);
  EXPECT_EQ(effect.regionOfDefinition(0).status, kOfxStatOK);
  EXPECT_EQ(effect.destroy(), kOfxStatOK);
  EXPECT_EQ(effect.instanceData(), nullptr);
}

// The action time 5 lies halfway between the keys at 0 and 10, so an interpolated value differs
// from both keys: radius gives 0.125 + (0.375 - 0.125) / 2 = 0.25. A plugin that read at another
// time would show a different number.
TEST_F(PluginTest, SettingsReadEveryParameterAtTheActionTime) {
  Instance& effect = created();
  effect.setKey("radius", 0, {0.125});
  effect.setKey("radius", 10, {0.375});
  effect.setValue("quality", 2);
  effect.setValue("low", {0.1, 0.2, 0.3});
  effect.setKey("ringColor", 0, {0, 0, 0});
  effect.setKey("ringColor", 10, {1, 0.5, 0.25});
  // isIdentity serves here because it reads the complete settings before it answers.
  ASSERT_EQ(effect.isIdentity(5, {0, 0, 64, 32}).status, kOfxStatReplyDefault);

  std::map<std::string, testhost::Call> read;
  for (const testhost::Call& call : calls("paramGetValueAtTime")) {
    // Parameters without keys are read at the action time too, not through a call without a time.
    EXPECT_EQ(call.time, 5) << call.name;
    read.emplace(call.name, call);
  }
  // The expected names come from the plugin's own tables, so a new control is covered without a
  // change here. Comparing sets finds both a parameter that is never read and a read of one the
  // tables do not have.
  std::set<std::string> names;
  for (const planets::Control& c : planets::controls()) names.insert(c.name);
  for (const planets::ColorControl& c : planets::colors()) names.insert(c.name);
  std::set<std::string> readNames;
  for (const auto& [name, call] : read) readNames.insert(name);
  EXPECT_EQ(readNames, names);

  // These comparisons are exact. The keyed numbers are sums of powers of two, so halving them
  // brings no rounding.
  EXPECT_EQ(read.at("radius").values, std::vector<double>{0.25});
  EXPECT_EQ(read.at("quality").values, std::vector<double>{2});
  EXPECT_EQ(read.at("low").values, (std::vector<double>{0.1, 0.2, 0.3}));
  EXPECT_EQ(read.at("ringColor").values, (std::vector<double>{0.5, 0.25, 0.125}));
  // The test never sets centerX, so this is the value a new instance starts with.
  EXPECT_EQ(read.at("centerX").values, std::vector<double>{0.5});
}

// The host's status passes through unchanged. No default value stands in for the parameter that
// could not be read.
TEST_F(PluginTest, AFailingReadEndsTheActionWithItsStatus) {
  Instance& effect = created();
  host.fail(Fault{"paramGetValueAtTime", "skyColor", kOfxStatErrBadIndex});
  EXPECT_EQ(effect.isIdentity(0, {0, 0, 64, 32}).status, kOfxStatErrBadIndex);
}

// An instance is an identity when opacity is 0 at the action time and output is 0; either
// condition alone is not enough. With keys 0 and 1, time 0 is an identity but time 5 sees 0.5 and
// is not. With keys 1 and 0, time 12 lies past the last key and holds its 0.
TEST_F(PluginTest, IsIdentityOnlyWhenInvisibleOverTheSource) {
  const struct {
    double opacityAt0;
    double opacityAt10;
    double output;
    double time;
    OfxStatus status;
  } cases[] = {
      {0, 0, 0, 3, kOfxStatOK},
      {0, 0, 1, 3, kOfxStatReplyDefault},
      {0.5, 0.5, 0, 3, kOfxStatReplyDefault},
      {0, 1, 0, 0, kOfxStatOK},
      {0, 1, 0, 5, kOfxStatReplyDefault},
      {1, 0, 0, 12, kOfxStatOK},
  };
  Instance& effect = created();
  for (const auto& c : cases) {
    effect.param("opacity").deleteAllKeys();
    effect.setKey("opacity", 0, {c.opacityAt0});
    effect.setKey("opacity", 10, {c.opacityAt10});
    effect.setValue("output", c.output);
    const testhost::Reply reply = effect.isIdentity(c.time, {0, 0, 64, 32});
    EXPECT_EQ(reply.status, c.status) << c.opacityAt0 << " " << c.output << " " << c.time;
    // The clip name and time are checked only for an identity, where they tell the host which
    // image to use instead. The time is the one asked for.
    if (c.status == kOfxStatOK) {
      EXPECT_EQ(reply.outArgs.getString(kOfxPropName), "Source");
      EXPECT_EQ(reply.outArgs.getDouble(kOfxPropTime), c.time);
    }
  }
}

TEST_F(PluginTest, RegionOfDefinitionIsTheSourcesAtTheActionTime) {
  Instance& effect = created();
  // Differs from the 64 x 32 image on purpose, so the expected numbers can only come from the
  // clip's region of definition.
  effect.clip("Source").setRegionOfDefinition({-10, 5, 1910, 1085});
  const testhost::Reply reply = effect.regionOfDefinition(7);
  ASSERT_EQ(reply.status, kOfxStatOK);
  EXPECT_EQ(reply.outArgs.doubles(kOfxImageEffectPropRegionOfDefinition), (std::vector<double>{-10, 5, 1910, 1085}));
  ASSERT_EQ(calls("clipGetRegionOfDefinition").size(), 1u);
  EXPECT_EQ(calls("clipGetRegionOfDefinition")[0].time, 7);

  host.fail(Fault{"clipGetRegionOfDefinition", "Source", kOfxStatErrBadHandle});
  EXPECT_EQ(effect.regionOfDefinition(7).status, kOfxStatErrBadHandle);
}

// The asked region is much smaller than the inputs, so the full source region in the answer shows
// that the request is not simply passed on.
TEST_F(PluginTest, RegionsOfInterestAskEachConnectedInputForAllOfIt) {
  const OfxRectD asked{1, 2, 3, 4};
  // The same numbers as the asked region: an unconnected mask keeps that region, while the filter
  // context has no mask entry at all.
  const std::vector<double> untouched{1, 2, 3, 4};
  const std::vector<double> source{0, 0, 64, 32};
  const std::vector<double> mask{-8, -8, 8, 8};
  const struct {
    const char* context;
    bool maskConnected;
    std::vector<double> sourceRoI;
    std::vector<double> maskRoI;  // empty: no mask clip
  } cases[] = {
      {filter, false, source, {}},
      {general, false, source, untouched},
      {general, true, source, mask},
  };
  loadAndDescribe();
  for (const auto& c : cases) {
    ASSERT_EQ(host.describeInContext(c.context), kOfxStatOK);
    Instance& effect = host.instantiate(c.context);
    effect.clip("Source").setImage({{0, 0, 64, 32}});
    if (c.maskConnected) {
      effect.clip("Mask").setImage({{0, 0, 16, 16}});
      // The mask's region differs from its 16 x 16 image bounds, which shows that the region of
      // definition is what gets asked for.
      effect.clip("Mask").setRegionOfDefinition({-8, -8, 8, 8});
    }
    ASSERT_EQ(effect.create(), kOfxStatOK);
    const testhost::Reply reply = effect.regionsOfInterest(2, asked);
    ASSERT_EQ(reply.status, kOfxStatOK);
    EXPECT_EQ(reply.outArgs.doubles(kOfxImageClipPropRoI_Source), c.sourceRoI);
    if (c.maskRoI.empty()) {
      EXPECT_FALSE(reply.outArgs.has(kOfxImageClipPropRoI_Mask));
    } else {
      EXPECT_EQ(reply.outArgs.doubles(kOfxImageClipPropRoI_Mask), c.maskRoI);
    }
  }
}

// Output mode 0 keeps the source's premultiplication and the output's components; mode 1 asks for
// unpremultiplied RGBA whatever the source declares.
TEST_F(PluginTest, ClipPreferencesFollowTheOutputMode) {
  const struct {
    double output;
    const char* sourcePremultiplication;
    const char* premultiplication;
    const char* outputComponents;
  } cases[] = {
      {0, kOfxImageOpaque, kOfxImageOpaque, kOfxImageComponentRGB},
      {0, kOfxImagePreMultiplied, kOfxImagePreMultiplied, kOfxImageComponentRGB},
      {1, kOfxImageOpaque, kOfxImageUnPreMultiplied, kOfxImageComponentRGBA},
      {1, kOfxImagePreMultiplied, kOfxImageUnPreMultiplied, kOfxImageComponentRGBA},
  };
  Instance& effect = created();
  // Three components make the modes distinguishable: RGB stays in mode 0 and has to become RGBA in
  // mode 1.
  effect.clip("Output").setImage({{0, 0, 64, 32}, 3});
  for (const auto& c : cases) {
    effect.setValue("output", c.output);
    effect.clip("Source").props().setString(kOfxImageEffectPropPreMultiplication, c.sourcePremultiplication);
    const testhost::Reply reply = effect.clipPreferences();
    ASSERT_EQ(reply.status, kOfxStatOK);
    EXPECT_EQ(reply.outArgs.getString(kOfxImageEffectPropPreMultiplication), c.premultiplication);
    EXPECT_EQ(reply.outArgs.getString(kOfxImageClipPropComponents_Output), c.outputComponents);
    EXPECT_EQ(reply.outArgs.getString(kOfxImageClipPropDepth_Output), kOfxBitDepthFloat);
    EXPECT_EQ(reply.outArgs.getInt(kOfxImageEffectFrameVarying), 1);
  }
}

// A failed read of this property does not fail the action, unlike a failed parameter read.
// Unpremultiplied is the fallback.
TEST_F(PluginTest, ClipPreferencesWithoutASourcePremultiplicationAskForUnpremultiplied) {
  Instance& effect = created();
  host.fail(Fault{"propGetString", kOfxImageEffectPropPreMultiplication, kOfxStatErrUnknown});
  const testhost::Reply reply = effect.clipPreferences();
  ASSERT_EQ(reply.status, kOfxStatOK);
  EXPECT_EQ(reply.outArgs.getString(kOfxImageEffectPropPreMultiplication), kOfxImageUnPreMultiplied);
}

// The limits themselves are accepted: 1e9 passes and 1e9 + 1, which a double holds exactly, does
// not. NaN compares false with everything, so a range check has to be written so that a false
// comparison refuses.
TEST_F(PluginTest, TimesBeyondABillionFramesOrNotFiniteAreRefused) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double time;
    OfxStatus status;
  } cases[] = {
      {1e9, kOfxStatOK},           {-1e9, kOfxStatOK},          {1e9 + 1, kOfxStatErrValue},
      {-1e9 - 1, kOfxStatErrValue}, {inf, kOfxStatErrValue},    {-inf, kOfxStatErrValue},
      {std::nan(""), kOfxStatErrValue},
  };
  Instance& effect = created();
  // Makes isIdentity answer kOfxStatOK for accepted times, so that one status column fits all
  // three actions.
  effect.setValue("opacity", 0);
  for (const auto& c : cases) {
    EXPECT_EQ(effect.isIdentity(c.time, {0, 0, 64, 32}).status, c.status) << c.time;
    EXPECT_EQ(effect.regionOfDefinition(c.time).status, c.status) << c.time;
    EXPECT_EQ(effect.regionsOfInterest(c.time, {0, 0, 1, 1}).status, c.status) << c.time;
  }
}

}  // namespace
}  // namespace plugintest
