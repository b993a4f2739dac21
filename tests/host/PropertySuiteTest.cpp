// The property suite as a plug-in sees it: typed properties with the
// standard's statuses, and faults injected per call.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "tools/host/PropertySet.h"

namespace {

using testhost::PropertySet;
using testhost::Session;

// The tests reach the sets through this function table and a raw handle, so what they check is the
// status a caller of the suite gets back.
const OfxPropertySuiteV1& suite = testhost::propertySuite();

// Each test gets a fresh fixture from GoogleTest, so values written or faults added in one test
// cannot reach another.
class PropertySuite : public ::testing::Test {
 protected:
  PropertySuite() : set(session) {
    set.defineInt("fixedInt", {7});
    set.defineInt("fourInts", {0, 0, 0, 0});
    set.defineDouble("fixedDouble", {0.5});
    // This one starts empty and may grow. The lists without the flag fix their dimension by their
    // length, so "fourInts" has the valid indices 0 to 3.
    set.defineString("names", {}, true);
    set.definePointer("data", {nullptr});
  }

  // Must stay declared before the set: members are built in declaration order and destroyed in
  // reverse, so the session outlives the set that was constructed with it.
  Session session;
  PropertySet set;
};

struct SuiteCase {
  const char* what;
  std::function<OfxStatus(OfxPropertySetHandle)> call;
  OfxStatus expected;
};

TEST_F(PropertySuite, AnswersTheStandardStatuses) {
  const int three[] = {1, 2, 3};
  const int five[] = {1, 2, 3, 4, 5};
  const char* const two[] = {"a", "b"};
  // The cases share one set and run in this order. The checks after the loop depend on that, and
  // on refused calls leaving the stored values alone.
  const SuiteCase cases[] = {
      {"int at index 0", [](auto h) { return suite.propSetInt(h, "fixedInt", 0, 3); }, kOfxStatOK},
      {"int past a fixed dimension", [](auto h) { return suite.propSetInt(h, "fixedInt", 1, 3); },
       kOfxStatErrBadIndex},
      {"negative index", [](auto h) { return suite.propSetInt(h, "fixedInt", -1, 3); }, kOfxStatErrBadIndex},
      {"double into an int", [](auto h) { return suite.propSetDouble(h, "fixedInt", 0, 3.0); },
       kOfxStatErrValue},
      {"unknown property", [](auto h) { return suite.propSetInt(h, "OfxPropNothing", 0, 1); },
       kOfxStatErrUnknown},
      {"three of four ints", [&](auto h) { return suite.propSetIntN(h, "fourInts", 3, three); }, kOfxStatOK},
      {"five into four ints", [&](auto h) { return suite.propSetIntN(h, "fourInts", 5, five); },
       kOfxStatErrBadIndex},
      {"strings into a variable property", [&](auto h) { return suite.propSetStringN(h, "names", 2, two); },
       kOfxStatOK},
      {"a null string", [](auto h) { return suite.propSetString(h, "names", 0, nullptr); }, kOfxStatErrValue},
      {"read past the end",
       [](auto h) {
         int value = 0;
         return suite.propGetInt(h, "fourInts", 4, &value);
       },
       kOfxStatErrBadIndex},
      {"read as another type",
       [](auto h) {
         char* value = nullptr;
         return suite.propGetString(h, "fixedDouble", 0, &value);
       },
       kOfxStatErrValue},
      {"no handle", [](auto) { return suite.propSetInt(nullptr, "fixedInt", 0, 1); }, kOfxStatErrBadHandle},
  };
  for (const SuiteCase& c : cases) EXPECT_EQ(c.call(set.handle()), c.expected) << c.what;
  EXPECT_EQ(set.getInt("fixedInt"), 3);
  // Three values leave the fourth at its initial 0. The five-value call must be refused as a
  // whole: storing the four that fit would give 1, 2, 3, 4.
  EXPECT_EQ(set.ints("fourInts"), (std::vector<int>{1, 2, 3, 0}));
  EXPECT_EQ(set.strings("names"), (std::vector<std::string>{"a", "b"}));
}

TEST_F(PropertySuite, VariablePropertiesGrowOneIndexAtATime) {
  // Each write lands at the index equal to the current dimension: index 0 while the list is empty,
  // then index 1 once it holds one string.
  ASSERT_EQ(suite.propSetString(set.handle(), "names", 0, "first"), kOfxStatOK);
  ASSERT_EQ(suite.propSetString(set.handle(), "names", 1, "second"), kOfxStatOK);
  int count = 0;
  ASSERT_EQ(suite.propGetDimension(set.handle(), "names", &count), kOfxStatOK);
  EXPECT_EQ(count, 2);
  char* text = nullptr;
  ASSERT_EQ(suite.propGetString(set.handle(), "names", 1, &text), kOfxStatOK);
  EXPECT_STREQ(text, "second");
  // Reset goes back to the value given at definition, here the empty list, hence dimension 0.
  ASSERT_EQ(suite.propReset(set.handle(), "names"), kOfxStatOK);
  EXPECT_EQ(set.dimension("names"), 0);
}

TEST_F(PropertySuite, RefusesAHandleThatIsGone) {
  auto gone = std::make_unique<PropertySet>(session);
  gone->defineInt("fixedInt", {1});
  const OfxPropertySetHandle handle = gone->handle();
  // The session is still alive here, so the stale handle has to be recognised as such without its
  // set.
  gone.reset();
  int value = 0;
  EXPECT_EQ(suite.propGetInt(handle, "fixedInt", 0, &value), kOfxStatErrBadHandle);
}

TEST_F(PropertySuite, InjectedFaultsHitTheChosenCallsOnly) {
  PropertySet other(session);
  other.defineInt("fixedInt", {0});
  // The fault is tied to a function, a property and one handle. The two ones let one matching call
  // through and then fail one.
  session.addFault({"propSetInt", "fixedInt", kOfxStatErrUnknown, 1, 1, set.handle()});
  // A braced list is evaluated left to right, so the calls happen in the order written, which the
  // skip and fail counts rely on.
  const OfxStatus answers[] = {
      suite.propSetInt(other.handle(), "fixedInt", 0, 1),  // another set
      suite.propSetInt(set.handle(), "fixedInt", 0, 1),    // skipped
      suite.propSetInt(set.handle(), "fixedInt", 0, 2),    // failed
      suite.propSetInt(set.handle(), "fixedInt", 0, 3),    // spent
  };
  EXPECT_EQ(answers[0], kOfxStatOK);
  EXPECT_EQ(answers[1], kOfxStatOK);
  EXPECT_EQ(answers[2], kOfxStatErrUnknown);
  EXPECT_EQ(answers[3], kOfxStatOK);
  // Three calls matched the fault, but only the one that failed counts as a hit.
  EXPECT_EQ(session.faults().front().hits, 1);
  EXPECT_EQ(set.getInt("fixedInt"), 3);
}

}  // namespace
