#pragma once

// A test host holding the built bundle, and the steps a host takes before it
// can use an instance.

#include "tools/host/TestHost.h"

#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <string>
#include <string_view>

namespace plugintest {

// A readable name for one row of a table of cases: the parts joined by "_",
// with everything but letters and digits dropped.
inline std::string caseName(std::initializer_list<std::string_view> parts) {
  std::string name;
  for (std::string_view part : parts) {
    if (!name.empty()) name += '_';
    for (char c : part) {
      if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    }
  }
  return name;
}

inline constexpr const char* filter = kOfxImageEffectContextFilter;
inline constexpr const char* general = kOfxImageEffectContextGeneral;

class PluginTest : public ::testing::Test {
 protected:
  testhost::Host host{ORRELUX_BUNDLE_DIR};

  void loadAndDescribe() {
    ASSERT_EQ(host.load(), kOfxStatOK);
    ASSERT_EQ(host.describe(), kOfxStatOK);
  }

  void describeIn(const std::string& context) {
    loadAndDescribe();
    ASSERT_EQ(host.describeInContext(context), kOfxStatOK);
  }

  // A described, created instance whose source has a 64 x 32 image; in the
  // general context the mask clip is left unconnected.
  testhost::Instance& created(const std::string& context = filter) {
    describeIn(context);
    testhost::Instance& effect = host.instantiate(context);
    effect.clip("Source").setImage({{0, 0, 64, 32}});
    effect.clip("Output").setImage({{0, 0, 64, 32}});
    EXPECT_EQ(effect.create(), kOfxStatOK);
    host.session().clearCalls();
    return effect;
  }

  std::vector<testhost::Call> calls(std::string_view function) { return host.session().callsOf(function); }
};

}  // namespace plugintest
