// The command line of orrelux-render: what each option sets, and the clear
// refusal of what it cannot act on.

#include "tools/render/Options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using rendertool::Assignment;
using rendertool::FileFormat;
using rendertool::FrameRange;
using rendertool::Options;
using rendertool::parseOptions;
using rendertool::UsageError;

// Handed to each parse as the fallback; the first accepted case checks that it comes back when
// --bundle is absent.
const std::string defaultBundle = "/default/Orrelux.ofx.bundle";

// A command line with its own check, so that a case can look at just the fields its options touch.
struct Accepted {
  std::vector<std::string> args;
  std::function<void(const Options&)> check;
};

// Each case is parsed afresh, so nothing set by one reaches the next. The two help cases pass
// without --out, which is required otherwise.
TEST(Options, SetWhatTheyName) {
  // The size cases sit on the limit, which counts pixels and not sides: 4096x4096 and 16777216x1
  // are both 16777216 pixels. In "-3-2" the first '-' is a sign and the second the separator, and
  // "7-7" shows that a range of one frame is allowed.
  const Accepted cases[] = {
      {{"--out", "a.png"},
       [](const Options& o) {
         // With only --out given, the fields show the defaults.
         EXPECT_EQ(o.bundle, defaultBundle);
         EXPECT_EQ(o.width, 1280);
         EXPECT_EQ(o.height, 720);
         EXPECT_FALSE(o.sizeGiven);
         EXPECT_EQ(o.time, 0);
         EXPECT_EQ(o.fps, 24);
         EXPECT_EQ(o.format, FileFormat::Png);
         EXPECT_FALSE(o.preset);
         EXPECT_FALSE(o.frames);
         EXPECT_TRUE(o.assignments.empty());
       }},
      {{"--out", "render/A.EXR"}, [](const Options& o) { EXPECT_EQ(o.format, FileFormat::Exr); }},
      {{"--out=a.png", "--size=64x36"},
       [](const Options& o) {
         // The --name=value form must give the same result as a name and value in two arguments.
         EXPECT_EQ(o.out, "a.png");
         EXPECT_EQ(o.width, 64);
         EXPECT_EQ(o.height, 36);
         EXPECT_TRUE(o.sizeGiven);
       }},
      {{"--out", "a.png", "--size", "4096x4096"}, [](const Options& o) { EXPECT_EQ(o.width, 4096); }},
      {{"--out", "a.png", "--size", "16777216x1"}, [](const Options& o) { EXPECT_EQ(o.width, 16777216); }},
      {{"--out", "a.png", "--time", "-12.5", "--fps", "29.97"},
       [](const Options& o) {
         // "-12.5" follows --time, so it is taken as its value in spite of the leading '-'.
         EXPECT_EQ(o.time, -12.5);
         EXPECT_EQ(o.fps, 29.97);
       }},
      {{"--out", "a.png", "--frames", "-3-2"}, [](const Options& o) { EXPECT_EQ(o.frames, (FrameRange{-3, 2})); }},
      {{"--out", "a.png", "--frames", "7-7"}, [](const Options& o) { EXPECT_EQ(o.frames, (FrameRange{7, 7})); }},
      {{"--out", "a.png", "--preset", "Jupiter", "--bundle", "/x/Other.ofx.bundle"},
       [](const Options& o) {
         EXPECT_EQ(o.preset, "Jupiter");
         EXPECT_EQ(o.bundle, "/x/Other.ofx.bundle");
       }},
      // Every way of giving a parameter keeps its place on the line, so the
      // later value wins; a value may itself hold '='.
      {{"--out", "a.png", "--set", "radius=0.3", "--quality", "Draft", "--output", "Layer", "--set=seed=5", "--output", "composite",
        "--set", "x==1"},
       [](const Options& o) {
         // The list keeps duplicates, so output appears twice, with 0 after 1. --output turns its
         // words into option indexes whatever their case: Layer becomes "1", composite "0". "x==1"
         // splits at the first '=', leaving "=1" as the value. The third member records which
         // option the user typed.
         EXPECT_THAT(o.assignments, testing::ElementsAre(Assignment{"radius", "0.3", "--set"},
                                                         Assignment{"quality", "Draft", "--quality"},
                                                         Assignment{"output", "1", "--output"},
                                                         Assignment{"seed", "5", "--set"},
                                                         Assignment{"output", "0", "--output"},
                                                         Assignment{"x", "=1", "--set"}));
       }},
      {{"--help"}, [](const Options& o) { EXPECT_TRUE(o.help); }},
      {{"-h", "--size", "64x36"}, [](const Options& o) { EXPECT_TRUE(o.help); }},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    try {
      // A refusal is caught here and reported with its message, so the remaining cases still run.
      c.check(parseOptions(c.args, defaultBundle));
    } catch (const UsageError& error) {
      ADD_FAILURE() << error.what();
    }
  }
}

// A command line that must raise UsageError, paired with text that the message must contain.
struct Refused {
  std::vector<std::string> args;
  std::string message;  // a part of the message that tells the user what to fix
};

// Checks both that a bad line is refused and that it is refused for the right reason, since
// several of these lines come close to another error.
TEST(Options, RefuseWhatTheToolCannotActOn) {
  // 4097x4096 is 16781312 pixels, one column over the limit, and 99999999999 does not even fit 32
  // bits; both must be called too large. Text such as "nan" and "inf" is refused as no number,
  // while "1e10" and an fps of "0" parse and then fail their range. --time and --frames exclude
  // each other even when each is valid alone.
  const Refused cases[] = {
      {{}, "--out FILE is required"},
      {{"--out", "a.jpg"}, "must end in .png or .exr"},
      {{"--out", "a"}, "must end in .png or .exr"},
      {{"--out", "a.png", "--colour", "red"}, "unknown option \"--colour\""},
      {{"--out", "a.png", "planet"}, "unknown option \"planet\""},
      {{"--out"}, "--out needs a value"},
      {{"--out", "a.png", "--help=yes"}, "takes no value"},
      {{"--out", "a.png", "--set", "radius"}, "--set takes NAME=VALUE"},
      {{"--out", "a.png", "--set", "=3"}, "--set takes NAME=VALUE"},
      {{"--out", "a.png", "--size", "64"}, "--size takes WIDTHxHEIGHT"},
      {{"--out", "a.png", "--size", "64x"}, "--size takes WIDTHxHEIGHT"},
      {{"--out", "a.png", "--size", "0x10"}, "--size takes WIDTHxHEIGHT"},
      {{"--out", "a.png", "--size", "-64x36"}, "--size takes WIDTHxHEIGHT"},
      {{"--out", "a.png", "--size", "64x36x2"}, "--size takes WIDTHxHEIGHT"},
      {{"--out", "a.png", "--size", "4097x4096"}, "too large"},
      {{"--out", "a.png", "--size", "99999999999x1"}, "too large"},
      {{"--out", "a.png", "--time", "soon"}, "--time takes a number"},
      {{"--out", "a.png", "--time", "nan"}, "--time takes a number"},
      {{"--out", "a.png", "--time", "1e10"}, "-1e9 to 1e9"},
      {{"--out", "a.png", "--fps", "0"}, "--fps must be greater than 0"},
      {{"--out", "a.png", "--fps", "inf"}, "--fps takes a number"},
      {{"--out", "a.png", "--frames", "5"}, "--frames takes FIRST-LAST"},
      {{"--out", "a.png", "--frames", "1-2.5"}, "--frames takes FIRST-LAST"},
      {{"--out", "a.png", "--frames", "9-3"}, "last frame comes before the first"},
      {{"--out", "a.png", "--frames", "1-2", "--time", "3"}, "not both"},
      {{"--out", "a.png", "--output", "alpha"}, "--output takes layer or composite"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    try {
      parseOptions(c.args, defaultBundle);
      // Reached only if the parse returned, which is the failure this test looks for.
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& error) {
      EXPECT_THAT(error.what(), testing::HasSubstr(c.message));
    }
  }
}

// The number goes before the last dot of the file name, so dots in a directory or earlier in the
// name do not count. It is padded to four characters with the sign included, so -3 gives "-003",
// and a longer number such as 12345 is kept whole.
TEST(Options, FrameNumberGoesBeforeTheExtension) {
  const struct {
    std::string out;
    long frame;
    std::string file;
  } cases[] = {
      {"planet.png", 1, "planet.0001.png"},
      {"out/planet.exr", 12345, "out/planet.12345.exr"},
      {"out.d/planet.png", 0, "out.d/planet.0000.png"},
      {"shot.v2.png", 7, "shot.v2.0007.png"},
      {"planet.png", -3, "planet.-003.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(rendertool::frameFileName(c.out, c.frame), c.file) << c.out;
}

}  // namespace
