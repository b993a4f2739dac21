// The progress suite as a plug-in calls it: every fraction reaches the
// host's listener, the listener can ask the plug-in to stop, and a handle
// that is not an instance is refused.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tools/host/Effects.h"

namespace {

using testhost::Effect;
using testhost::EffectRole;
using testhost::Instance;
using testhost::Session;

// Takes the place of a plug-in's entry point, so an Instance can be built without opening a
// binary; every action gets the default reply.
OfxStatus ignoreActions(const char*, const void*, OfxPropertySetHandle, OfxPropertySetHandle) {
  return kOfxStatReplyDefault;
}

class ProgressSuite : public ::testing::Test {
 protected:
  // Members are initialised in the order of their declaration, and each needs the ones before it:
  // the session first, then the descriptor, the context made from it, and the instance.
  // Destruction runs in reverse, so the session outlives everything that refers to it. Reordering
  // the fields would break this.
  ProgressSuite()
      : descriptor(session, EffectRole::Descriptor),
        context(session, descriptor, kOfxImageEffectContextFilter),
        instance(std::make_unique<Instance>(session, ignoreActions, context)) {}

  void* handle() const { return instance->handle(); }

  Session session;
  Effect descriptor;
  Effect context;
  std::unique_ptr<Instance> instance;
  const OfxProgressSuiteV1& v1 = testhost::progressSuiteV1();
  const OfxProgressSuiteV2& v2 = testhost::progressSuiteV2();
};

TEST_F(ProgressSuite, FractionsReachTheListenerWhichMayStopThePlugin) {
  // Sent before a listener is set, so 0.5 never appears in heard, yet the session still records
  // the call.
  EXPECT_EQ(v1.progressUpdate(handle(), 0.5), kOfxStatOK) << "no listener: the plug-in goes on";
  std::vector<double> heard;
  instance->setProgress([&](double fraction) {
    heard.push_back(fraction);
    // The listener's false becomes kOfxStatReplyNo: 0.25 < 0.75 lets the plug-in go on, 0.75 <
    // 0.75 stops it.
    return fraction < 0.75;
  });
  EXPECT_EQ(v1.progressStart(handle(), "Rendering"), kOfxStatOK);
  EXPECT_EQ(v1.progressUpdate(handle(), 0.25), kOfxStatOK);
  // Sent through the version 2 table to show that both versions reach the same listener.
  EXPECT_EQ(v2.progressUpdate(handle(), 0.75), kOfxStatReplyNo);
  EXPECT_EQ(v1.progressEnd(handle()), kOfxStatOK);
  EXPECT_EQ(heard, (std::vector<double>{0.25, 0.75}));

  // Three updates, one more than the listener heard: 0.5, 0.25 and 0.75, so index 2 is the one
  // that was answered with a stop.
  const auto updates = session.callsOf("progressUpdate");
  ASSERT_EQ(updates.size(), 3u);
  EXPECT_EQ(updates[2].values, std::vector<double>{0.75});
  EXPECT_EQ(updates[2].status, kOfxStatReplyNo);
  ASSERT_EQ(session.callsOf("progressStart").size(), 1u);
  EXPECT_EQ(session.callsOf("progressStart")[0].text, "Rendering");
  EXPECT_EQ(session.callsOf("progressEnd").size(), 1u);
}

TEST_F(ProgressSuite, VersionTwoStartsWithAMessage) {
  // Version 2 takes a third argument, the message's identifier; the check below compares just the
  // text.
  EXPECT_EQ(v2.progressStart(handle(), "Preparing maps", "orrelux.prepare"), kOfxStatOK);
  EXPECT_EQ(v2.progressEnd(handle()), kOfxStatOK);
  ASSERT_EQ(session.callsOf("progressStart").size(), 1u);
  EXPECT_EQ(session.callsOf("progressStart")[0].text, "Preparing maps");
}

TEST_F(ProgressSuite, RefusesWhatIsNotAnInstanceAndInjectedFaults) {
  bool heard = false;
  // The assignment both notes the call and returns true, so this listener never asks for a stop.
  instance->setProgress([&](double) { return heard = true; });
  int stranger = 0;
  // Null, an address unrelated to the host, and a real effect's handle of the wrong kind: the
  // context is an Effect but not an Instance.
  for (void* bad : {static_cast<void*>(nullptr), static_cast<void*>(&stranger), static_cast<void*>(context.handle())}) {
    EXPECT_EQ(v1.progressStart(bad, "x"), kOfxStatErrBadHandle);
    EXPECT_EQ(v1.progressUpdate(bad, 0.5), kOfxStatErrBadHandle);
    EXPECT_EQ(v1.progressEnd(bad), kOfxStatErrBadHandle);
  }
  // The fault is used up by one call: the first update below fails, the second succeeds and
  // reaches the listener.
  session.addFault({"progressUpdate", "", kOfxStatFailed});
  EXPECT_EQ(v1.progressUpdate(handle(), 0.5), kOfxStatFailed);
  // Still false after the three updates with bad handles as well, since nothing has reset it.
  EXPECT_FALSE(heard) << "a refused report does not reach the listener";
  EXPECT_EQ(v1.progressUpdate(handle(), 0.5), kOfxStatOK);
  EXPECT_TRUE(heard);
}

}  // namespace
