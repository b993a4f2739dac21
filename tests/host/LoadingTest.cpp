// Opening a binary and handing it the host record, with the bundle as the
// binary to open.

#include <gtest/gtest.h>

#include <stdexcept>

#include "tools/host/TestHost.h"

namespace {

using testhost::Host;

TEST(Loading, FindsTheBinaryInsideABundleFolder) {
  const struct {
    const char* bundle;
    const char* binary;
  } cases[] = {
      {"/p/Orrelux.ofx.bundle", "/p/Orrelux.ofx.bundle/Contents/Linux-x86-64/Orrelux.ofx"},
      {"/p/Orrelux.ofx.bundle/", "/p/Orrelux.ofx.bundle/Contents/Linux-x86-64/Orrelux.ofx"},
      {"Other.ofx.bundle", "Other.ofx.bundle/Contents/Linux-x86-64/Other.ofx"},
  };
  // The binary's name is the folder's name without ".bundle", so "Other.ofx.bundle" yields
  // "Other.ofx" under Contents/Linux-x86-64. A trailing slash changes nothing, and a relative path
  // stays relative.
  for (const auto& c : cases) EXPECT_EQ(Host::binaryPath(c.bundle), c.binary) << c.bundle;
  // The name must end in ".ofx.bundle"; a plain ".bundle" is refused by exception rather than
  // turned into a path.
  EXPECT_THROW(Host::binaryPath("/p/Orrelux.bundle"), std::runtime_error);
  EXPECT_THROW(Host("/nowhere/Missing.ofx"), std::runtime_error);
}

TEST(Loading, ServesOnlyTheSuitesItOffers) {
  Host host(ORRELUX_BUNDLE_DIR);
  // Withheld before the first fetch, so the image effect request below gets null although its name
  // and version are ordinary.
  host.withholdSuite(kOfxImageEffectSuite);
  OfxHost& record = host.record();
  EXPECT_EQ(record.fetchSuite(record.host, kOfxPropertySuite, 1), &host.suites().property);
  EXPECT_EQ(record.fetchSuite(record.host, kOfxParameterSuite, 1), &host.suites().parameter);
  // The host hands out the address of its own table, but the entry in it is the same function as
  // in the shared one.
  EXPECT_EQ(host.suites().property.propGetInt, testhost::propertySuite().propGetInt);
  EXPECT_EQ(record.fetchSuite(record.host, kOfxParameterSuite, 2), nullptr);
  EXPECT_EQ(record.fetchSuite(record.host, "OfxNoSuchSuite", 1), nullptr);
  EXPECT_EQ(record.fetchSuite(record.host, kOfxImageEffectSuite, 1), nullptr);
  EXPECT_EQ(record.fetchSuite(record.host, kOfxProgressSuite, 1), &host.suites().progressV1);
  EXPECT_EQ(record.fetchSuite(record.host, kOfxProgressSuite, 2), &host.suites().progressV2);
  EXPECT_EQ(record.fetchSuite(record.host, kOfxProgressSuite, 3), nullptr);
  // Refused requests are recorded too: four served and four answered with null make eight. The
  // propGetInt check reads the table directly and adds none.
  EXPECT_EQ(host.session().callsOf("fetchSuite").size(), 8u);
}

TEST(Loading, EachHostMeetsAFreshPlugin) {
  {
    Host first(ORRELUX_BUNDLE_DIR);
    ASSERT_EQ(first.load(), kOfxStatOK);
    ASSERT_EQ(first.describe(), kOfxStatOK);
  }
  // The binary was closed with the first host, so nothing of its load
  // survives into the second.
  Host second(ORRELUX_BUNDLE_DIR);
  // No load() comes first here, so describe() must fail; kOfxStatOK would mean that state from the
  // first host's load was still in place.
  EXPECT_EQ(second.describe(), kOfxStatErrMissingHostFeature);
}

}  // namespace
