// The main entry: what it answers before and after load, with a host that
// lacks something, for actions it does not handle, and the describe action.

#include "tests/plugin/Fixture.h"

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace plugintest {
namespace {

using testhost::Fault;
using testhost::Host;

// The unknown action gets the same answer as the real ones, so the check for a successful load
// comes before any choice by action name. Once load has succeeded, the same unknown name gets
// kOfxStatReplyDefault instead.
TEST_F(PluginTest, EveryActionBeforeLoadAsksForTheMissingHostFeature) {
  for (const char* action : {kOfxActionDescribe, kOfxActionUnload, kOfxActionCreateInstance,
                             kOfxImageEffectActionGetClipPreferences, "OrreluxNoSuchAction"}) {
    EXPECT_EQ(host.action(action, nullptr, nullptr, nullptr), kOfxStatErrMissingHostFeature) << action;
  }
}

// One way to make load fail. The text in what is also used unchanged as the GoogleTest case name,
// so it must be unique and hold only letters, digits and underscores.
struct BrokenHost {
  const char* what;
  std::function<void(Host&)> breakIt;
  // False where there is no function to ask with, that is a null host or a null fetchSuite; true
  // where the host can be asked but withholds one suite.
  bool fetches;  // whether load gets as far as asking for suites
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BrokenHost. Without it a failure would show the struct as raw bytes.
void PrintTo(const BrokenHost& b, std::ostream* out) { *out << "no " << b.what; }

class LoadWithout : public PluginTest, public ::testing::WithParamInterface<BrokenHost> {};

TEST_P(LoadWithout, AnswersTheMissingHostFeatureAndStaysUnusable) {
  // The host has to be broken before load, because load is where the plug-in takes the host and
  // asks for its suites.
  GetParam().breakIt(host);
  EXPECT_EQ(host.load(), kOfxStatErrMissingHostFeature);
  // Every suite is asked for, even after one is missing, the optional one too.
  std::vector<std::string> fetched;
  for (const testhost::Call& call : calls("fetchSuite")) fetched.push_back(call.name);
  const std::vector<std::string> all = {kOfxPropertySuite, kOfxParameterSuite, kOfxImageEffectSuite,
                                        kOfxProgressSuite};
  // The comparison covers order and repeats as well as names. A withheld suite still appears in
  // the list, since the request is recorded whether or not it is met.
  EXPECT_EQ(fetched, GetParam().fetches ? all : std::vector<std::string>());
  EXPECT_EQ(host.describe(), kOfxStatErrMissingHostFeature);
  // After a successful load this name would get kOfxStatReplyDefault, so this answer shows that a
  // failed load leaves the plug-in as it was before loading.
  EXPECT_EQ(host.action("OrreluxNoSuchAction", nullptr, nullptr, nullptr), kOfxStatErrMissingHostFeature);
}

// Every row expects load to fail, so the progress suite, which is optional, has no row here.
INSTANTIATE_TEST_SUITE_P(
    Hosts, LoadWithout,
    ::testing::Values(
        BrokenHost{"host", [](Host& h) { h.plugin().setHost(nullptr); }, false},
        BrokenHost{"fetchSuite", [](Host& h) { h.record().fetchSuite = nullptr; }, false},
        BrokenHost{"propertySuite", [](Host& h) { h.withholdSuite(kOfxPropertySuite); }, true},
        BrokenHost{"parameterSuite", [](Host& h) { h.withholdSuite(kOfxParameterSuite); }, true},
        BrokenHost{"imageEffectSuite", [](Host& h) { h.withholdSuite(kOfxImageEffectSuite); }, true}),
    [](const auto& info) { return std::string(info.param.what); });

// Every suite member the plug-in calls, nulled in turn: a host missing any of
// them is refused at load, before a render could call through the null.
TEST_F(PluginTest, LoadRefusesASuiteWithoutAMemberItCalls) {
  // A reference to the host's own suites, not a copy: the lambdas below write through it, and load
  // then sees the null.
  testhost::Suites& s = host.suites();
  // A copy taken while every member is still set. It must come before the first lambda runs, as
  // each round restores from it.
  const testhost::Suites whole = s;
  // The list has to grow with the plug-in: a suite member it starts to call needs a row here, or
  // nothing checks that load refuses a host without it.
  const std::vector<std::pair<const char*, std::function<void()>>> members = {
      {"propSetPointer", [&] { s.property.propSetPointer = nullptr; }},
      {"propSetString", [&] { s.property.propSetString = nullptr; }},
      {"propSetDouble", [&] { s.property.propSetDouble = nullptr; }},
      {"propSetInt", [&] { s.property.propSetInt = nullptr; }},
      {"propSetDoubleN", [&] { s.property.propSetDoubleN = nullptr; }},
      {"propSetIntN", [&] { s.property.propSetIntN = nullptr; }},
      {"propGetPointer", [&] { s.property.propGetPointer = nullptr; }},
      {"propGetString", [&] { s.property.propGetString = nullptr; }},
      {"propGetDouble", [&] { s.property.propGetDouble = nullptr; }},
      {"propGetInt", [&] { s.property.propGetInt = nullptr; }},
      {"propGetDoubleN", [&] { s.property.propGetDoubleN = nullptr; }},
      {"propGetIntN", [&] { s.property.propGetIntN = nullptr; }},
      {"paramDefine", [&] { s.parameter.paramDefine = nullptr; }},
      {"paramGetHandle", [&] { s.parameter.paramGetHandle = nullptr; }},
      {"paramGetValue", [&] { s.parameter.paramGetValue = nullptr; }},
      {"paramGetValueAtTime", [&] { s.parameter.paramGetValueAtTime = nullptr; }},
      {"paramSetValue", [&] { s.parameter.paramSetValue = nullptr; }},
      {"paramDeleteAllKeys", [&] { s.parameter.paramDeleteAllKeys = nullptr; }},
      {"paramEditBegin", [&] { s.parameter.paramEditBegin = nullptr; }},
      {"paramEditEnd", [&] { s.parameter.paramEditEnd = nullptr; }},
      {"getPropertySet", [&] { s.imageEffect.getPropertySet = nullptr; }},
      {"getParamSet", [&] { s.imageEffect.getParamSet = nullptr; }},
      {"clipDefine", [&] { s.imageEffect.clipDefine = nullptr; }},
      {"clipGetHandle", [&] { s.imageEffect.clipGetHandle = nullptr; }},
      {"clipGetPropertySet", [&] { s.imageEffect.clipGetPropertySet = nullptr; }},
      {"clipGetImage", [&] { s.imageEffect.clipGetImage = nullptr; }},
      {"clipReleaseImage", [&] { s.imageEffect.clipReleaseImage = nullptr; }},
      {"clipGetRegionOfDefinition", [&] { s.imageEffect.clipGetRegionOfDefinition = nullptr; }},
      {"abort", [&] { s.imageEffect.abort = nullptr; }},
  };
  for (const auto& [name, nullIt] : members) {
    // Restoring first leaves exactly one null per round. Without it propSetPointer would stay null
    // from the first round on, and every later refusal would prove nothing about its own member.
    s = whole;
    nullIt();
    EXPECT_EQ(host.load(), kOfxStatErrMissingHostFeature) << name;
    EXPECT_EQ(host.describe(), kOfxStatErrMissingHostFeature) << name;
  }
  // Members it never calls may be missing.
  s = whole;
  s.property.propReset = nullptr;
  s.imageEffect.imageMemoryAlloc = nullptr;
  // This load follows 29 refused ones on the same host with no unload between them, so a refusal
  // must not stick once the suites are whole again.
  EXPECT_EQ(host.load(), kOfxStatOK);
  EXPECT_EQ(host.describe(), kOfxStatOK);
}

TEST_F(PluginTest, ActionsWithoutAnInstanceAnswerAsDispatched) {
  ASSERT_EQ(host.load(), kOfxStatOK);
  // The rows run in order on one loaded plug-in, so unload stands last; any row after it would be
  // asked of an unloaded one. kOfxStatReplyDefault leaves the action to the host's default, while
  // kOfxStatOK says it was handled, even with nothing to do.
  const struct {
    const char* action;
    OfxStatus status;
  } cases[] = {
      {"OrreluxNoSuchAction", kOfxStatReplyDefault},
      {kOfxActionPurgeCaches, kOfxStatReplyDefault},
      {kOfxImageEffectActionGetTimeDomain, kOfxStatReplyDefault},
      {kOfxActionSyncPrivateData, kOfxStatOK},
      {kOfxImageEffectActionBeginSequenceRender, kOfxStatOK},
      {kOfxImageEffectActionEndSequenceRender, kOfxStatOK},
      {kOfxActionUnload, kOfxStatOK},
  };
  for (const auto& c : cases) EXPECT_EQ(host.action(c.action, nullptr, nullptr, nullptr), c.status) << c.action;
}

TEST_F(PluginTest, LoadsAndDescribesAgainAfterUnload) {
  // Hosts build their plug-in cache with one load and load again for use.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(host.load(), kOfxStatOK);
    ASSERT_EQ(host.describe(), kOfxStatOK);
    ASSERT_EQ(host.describeInContext(general), kOfxStatOK);
    ASSERT_EQ(host.unload(), kOfxStatOK);
  }
  // The count is that of a single description; if the second round's parameters were added to the
  // first's it would be 366. It changes with every parameter added to or removed from the general
  // context.
  EXPECT_EQ(host.contextDescriptor(general).params().params().size(), 183u);
}

TEST_F(PluginTest, DescribeSetsTheEffectProperties) {
  loadAndDescribe();
  const testhost::PropertySet& p = host.descriptor().props();
  EXPECT_EQ(p.getString(kOfxPropLabel), "Orrelux");
  EXPECT_EQ(p.getString(kOfxPropShortLabel), "Orrelux");
  EXPECT_EQ(p.getString(kOfxPropLongLabel), "Orrelux");
  EXPECT_EQ(p.getString(kOfxImageEffectPluginPropGrouping), "Quorvane");
  EXPECT_EQ(p.getString(kOfxPropPluginDescription),
            "Procedural planets, rings and atmospheres. Orrelux 1.0. CPU renderer; explicit timeline color "
            "encoding.");
  EXPECT_EQ(p.strings(kOfxImageEffectPropSupportedContexts),
            (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
  EXPECT_EQ(p.strings(kOfxImageEffectPropSupportedPixelDepths), (std::vector<std::string>{kOfxBitDepthFloat}));
  EXPECT_EQ(p.getString(kOfxImageEffectPluginRenderThreadSafety), kOfxImageEffectRenderFullySafe);
  // Zero tells the host not to split a frame among threads itself, although the fully safe setting
  // above allows simultaneous renders of one instance.
  EXPECT_EQ(p.getInt(kOfxImageEffectPluginPropHostFrameThreading), 0);
  EXPECT_EQ(p.getInt(kOfxImageEffectPropSupportsTiles), 0);
  EXPECT_EQ(p.getInt(kOfxImageEffectPropSupportsMultiResolution), 1);
  EXPECT_EQ(p.getInt(kOfxImageEffectPropSupportsMultipleClipDepths), 0);
  EXPECT_EQ(p.getInt(kOfxImageEffectPropSupportsMultipleClipPARs), 0);
  EXPECT_EQ(p.getInt(kOfxImageEffectPropTemporalClipAccess), 0);
  // Naming the parameter here makes the host ask for the clip preferences again when its value
  // changes.
  EXPECT_EQ(p.strings(kOfxImageEffectPropClipPreferencesSlaveParam), (std::vector<std::string>{"output"}));
  EXPECT_EQ(p.ints(kOfxPropVersion), (std::vector<int>{1, 0, 0}));
  EXPECT_EQ(p.getString(kOfxPropVersionLabel), "1.0");
}

// One suite call that fails during describe: function and property pick the call, status is what
// the call returns, and answer is what describe must then return.
struct Refusal {
  const char* function;
  const char* property;
  OfxStatus status;
  OfxStatus answer;
};

void PrintTo(const Refusal& r, std::ostream* out) { *out << r.function << " " << r.property << " " << r.status; }

class DescribeRefused : public PluginTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(DescribeRefused, ToleratesOnlyUnknownOptionalProperties) {
  const Refusal& r = GetParam();
  ASSERT_EQ(host.load(), kOfxStatOK);
  // Set after load, so that load succeeds and describe is the action that meets the refusal.
  host.fail(Fault{r.function, r.property, r.status});
  EXPECT_EQ(host.describe(), r.answer);
  if (r.answer == kOfxStatOK) {
    // The description goes on past the refused property.
    const testhost::PropertySet& p = host.descriptor().props();
    // No row refuses this property, so it can be checked in every tolerated case.
    EXPECT_EQ(p.strings(kOfxImageEffectPropClipPreferencesSlaveParam), std::vector<std::string>{"output"});
    // The row that refuses the version label cannot find it set. The std::string makes this a
    // comparison of text; two plain character pointers would compare addresses.
    if (std::string(r.property) != kOfxPropVersionLabel) {
      EXPECT_EQ(p.getString(kOfxPropVersionLabel), "1.0");
    }
  }
}

// A refusal is tolerated when the property is optional and the status is unknown or unsupported;
// both must hold. The description refused with kOfxStatErrBadHandle fails, and so does the label
// refused with kOfxStatErrUnknown. In the failing rows describe hands back the very status it was
// given.
INSTANTIATE_TEST_SUITE_P(
    Statuses, DescribeRefused,
    ::testing::Values(Refusal{"propSetString", kOfxPropPluginDescription, kOfxStatErrUnknown, kOfxStatOK},
                      Refusal{"propSetString", kOfxPropPluginDescription, kOfxStatErrUnsupported, kOfxStatOK},
                      Refusal{"propSetIntN", kOfxPropVersion, kOfxStatErrUnknown, kOfxStatOK},
                      Refusal{"propSetString", kOfxPropVersionLabel, kOfxStatErrUnknown, kOfxStatOK},
                      Refusal{"propSetString", kOfxPropPluginDescription, kOfxStatErrBadHandle,
                              kOfxStatErrBadHandle},
                      Refusal{"propSetIntN", kOfxPropVersion, kOfxStatErrValue, kOfxStatErrValue},
                      Refusal{"propSetString", kOfxPropLabel, kOfxStatErrUnknown, kOfxStatErrUnknown},
                      Refusal{"propSetInt", kOfxImageEffectPropSupportsTiles, kOfxStatErrUnsupported,
                              kOfxStatErrUnsupported},
                      Refusal{"getPropertySet", "", kOfxStatErrBadHandle, kOfxStatErrBadHandle}),
    [](const auto& info) {
      // The status is part of the name because three rows share propSetString and the description
      // property, and GoogleTest does not accept duplicate case names.
      return caseName({info.param.function, info.param.property, std::to_string(info.param.status)});
    });

}  // namespace
}  // namespace plugintest
