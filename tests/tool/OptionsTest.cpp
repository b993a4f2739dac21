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

// Both loops below pass this as the second argument of parseOptions. A case without --bundle must
// get exactly this path back, and the case that gives --bundle must not.
const std::string defaultBundle = "/default/Orrelux.ofx.bundle";

// One command line that must parse, with the expectations on what it gives. A check reads just the
// fields its case is about, so a new option needs no change to the older cases.
struct Accepted {
  // The words after the program's name: the first element is already an option, and a value given
  // as a word of its own is a separate element.
  std::vector<std::string> args;
  // A function rather than an expected Options value, so that a case can use matchers and leave
  // unrelated fields alone.
  std::function<void(const Options&)> check;
};

TEST(Options, SetWhatTheyName) {
  // The limit on size lies on the area, not on a side: 4096x4096 and 16777216x1 both hold 16777216
  // pixels and pass, while 4097x4096, with 4096 pixels more, is in the table of refusals. In
  // "-3-2" the first dash is a sign and the second separates the ends, giving -3 to 2. A range
  // such as 7-7 is one frame and is valid.
  const Accepted cases[] = {
      {{"--out", "a.png"},
       [](const Options& o) {
         // With --out alone every other field must hold its default, so a changed default shows up
         // here first.
         EXPECT_EQ(o.bundle, defaultBundle);
         EXPECT_EQ(o.width, 1280);
         EXPECT_EQ(o.height, 720);
         // Width and height are filled in either way, so this flag is what tells a typed size from
         // the default one.
         EXPECT_FALSE(o.sizeGiven);
         EXPECT_EQ(o.time, 0);
         EXPECT_EQ(o.fps, 24);
         EXPECT_EQ(o.format, FileFormat::Png);
         // An absent preset or range is an empty optional, not an empty string or a range of
         // zeros: frame 0 is a frame one can ask for.
         EXPECT_FALSE(o.preset);
         EXPECT_FALSE(o.frames);
         EXPECT_TRUE(o.assignments.empty());
       }},
      {{"--out", "render/A.EXR"}, [](const Options& o) { EXPECT_EQ(o.format, FileFormat::Exr); }},
      {{"--out=a.png", "--size=64x36"},
       [](const Options& o) {
         // The joined form, --out=a.png, must fill the same fields as the form with two words.
         EXPECT_EQ(o.out, "a.png");
         EXPECT_EQ(o.width, 64);
         EXPECT_EQ(o.height, 36);
         EXPECT_TRUE(o.sizeGiven);
       }},
      {{"--out", "a.png", "--size", "4096x4096"}, [](const Options& o) { EXPECT_EQ(o.width, 4096); }},
      {{"--out", "a.png", "--size", "16777216x1"}, [](const Options& o) { EXPECT_EQ(o.width, 16777216); }},
      {{"--out", "a.png", "--time", "-12.5", "--fps", "29.97"},
       [](const Options& o) {
         // "-12.5" starts with a dash but follows an option that needs a value, so it is taken as
         // that value. The comparison is exact: the text must parse to the same double as the
         // literal.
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
         // ElementsAre checks both order and count, so the two entries for output must both stay,
         // "1" and then "0", instead of being merged. The third field names the option that gave
         // the value. "x==1" splits at its first '=', which leaves "=1" as the value.
         EXPECT_THAT(o.assignments, testing::ElementsAre(Assignment{"radius", "0.3", "--set"},
                                                         Assignment{"quality", "Draft", "--quality"},
                                                         Assignment{"output", "1", "--output"},
                                                         Assignment{"seed", "5", "--set"},
                                                         Assignment{"output", "0", "--output"},
                                                         Assignment{"x", "=1", "--set"}));
       }},
      // The tool's words for the outputs or their start; anything else is for the bundle's choice.
      {{"--out", "a.png", "--output", "L", "--output", "comp", "--output", "1", "--output", "Planet layer"},
       [](const Options& o) {
         // "L" begins "layer" and becomes 1, "comp" begins "composite" and becomes 0. "1" and
         // "Planet layer" begin neither word, so they pass through unchanged.
         EXPECT_THAT(o.assignments, testing::ElementsAre(Assignment{"output", "1", "--output"},
                                                         Assignment{"output", "0", "--output"},
                                                         Assignment{"output", "1", "--output"},
                                                         Assignment{"output", "Planet layer", "--output"}));
       }},
      // EXR files are scene-linear unless an encoding is given, in any case and anywhere on the line.
      {{"--out", "a.exr", "--set", "radius=0.3"},
       [](const Options& o) {
         // The implied encoding goes in front of what the user set and names --out as its source,
         // although nobody typed it.
         EXPECT_THAT(o.assignments, testing::ElementsAre(Assignment{"encoding", "Linear Rec.709", "--out"},
                                                         Assignment{"radius", "0.3", "--set"}));
       }},
      {{"--set", "Encoding=ACEScg", "--out", "a.exr"},
       [](const Options& o) {
         // One entry, not two: the capital E still counts as the encoding, and it counts although
         // it stands before --out. The name is kept as it was typed.
         EXPECT_THAT(o.assignments, testing::ElementsAre(Assignment{"Encoding", "ACEScg", "--set"}));
       }},
      {{"--out", "a.png"}, [](const Options& o) { EXPECT_TRUE(o.assignments.empty()); }},
      // The edges of what the bundle renders: host time and time in seconds within 1e9 either way.
      {{"--out", "a.png", "--time", "-1e9", "--fps", "1"}, [](const Options& o) { EXPECT_EQ(o.time, -1e9); }},
      {{"--out", "a.png", "--frames", "-1000000000-1000000000"},
       [](const Options& o) { EXPECT_EQ(o.frames, (FrameRange{-1000000000, 1000000000})); }},
      {{"--out", "a.png", "--time", "0", "--fps", "1e-300"}, [](const Options& o) { EXPECT_EQ(o.fps, 1e-300); }},
      {{"--out", "a.png", "--time", "1", "--fps", "1e-9"}, [](const Options& o) { EXPECT_EQ(o.fps, 1e-9); }},
      {{"--help"}, [](const Options& o) { EXPECT_TRUE(o.help); }},
      {{"-h", "--size", "64x36"}, [](const Options& o) { EXPECT_TRUE(o.help); }},
  };
  for (const Accepted& c : cases) {
    // Puts the arguments into each failure message of this round; without it a failed check would
    // not tell which case it belongs to.
    SCOPED_TRACE(testing::PrintToString(c.args));
    try {
      // The check runs inside the try block, on a temporary that lives until the call returns.
      c.check(parseOptions(c.args, defaultBundle));
    } catch (const UsageError& error) {
      // A refusal is recorded as a failure without leaving the test, so the cases after it still
      // run.
      ADD_FAILURE() << error.what();
    }
  }
}

// One command line that must be refused.
struct Refused {
  std::vector<std::string> args;
  std::string message;  // a part of the message that tells the user what to fix
};

TEST(Options, RefuseWhatTheToolCannotActOn) {
  // The time limit is on time / fps as well as on time itself. At 0.5 frames a second, frame
  // -600000000 falls at -1.2e9 seconds, and 600000000 / 1e9 gives the 0.6 that the message must
  // suggest. That is also why an fps of 1e-300 is refused with time 1 but accepted above with time
  // 0, which stays at 0 seconds.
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
      {{"--out", "a.png", "--time", "1e10"}, "--time 1e10 is out of range: give a time from -1e9 to 1e9 frames"},
      {{"--out", "a.png", "--time", "-1000000000.5"}, "-1e9 to 1e9"},
      {{"--out", "a.png", "--fps", "0"}, "--fps must be greater than 0"},
      {{"--out", "a.png", "--fps", "-24"}, "--fps must be greater than 0"},
      {{"--out", "a.png", "--fps", "inf"}, "--fps takes a number"},
      {{"--out", "a.png", "--fps", "nan"}, "--fps takes a number"},
      // The bundle renders host time T at T / fps seconds, within 1e9 either way, whatever the option order.
      {{"--out", "a.png", "--fps", "1e-300", "--time", "1"},
       "--fps 1e-300 puts time 1 at 1e+300 seconds; the plug-in renders -1e9 to 1e9 seconds (time / fps)"},
      {{"--out", "a.png", "--time", "-1000000", "--fps", "0.0001"}, "puts time -1e+06 at -1e+10 seconds"},
      {{"--out", "a.png", "--fps", "0.5", "--frames", "1-1000000000"}, "puts frame 1e+09 at 2e+09 seconds"},
      {{"--out", "a.png", "--frames", "-600000000-3", "--fps", "0.5"}, "give --fps of at least 0.6"},
      {{"--out", "a.png", "--frames", "5"}, "--frames takes FIRST-LAST"},
      {{"--out", "a.png", "--frames", "1-2.5"}, "--frames takes FIRST-LAST"},
      {{"--out", "a.png", "--frames", "9-3"}, "last frame comes before the first"},
      {{"--out", "a.png", "--frames", "1-1000000001"}, "--frames 1-1000000001: frames lie within -1e9 to 1e9"},
      {{"--out", "a.png", "--frames", "-1000000001-0"}, "frames lie within -1e9 to 1e9"},
      {{"--out", "a.png", "--frames", "1-99999999999999999999"}, "--frames takes FIRST-LAST"},
      {{"--out", "a.png", "--frames", "1-2", "--time", "3"}, "not both"},
      // Setting the choice alone would apply nothing.
      {{"--out", "a.png", "--set", "preset=Mars"},
       "--set preset=Mars: a preset is applied with --preset, like --preset Mars"},
      {{"--out", "a.png", "--set", "PreSet=3"}, "a preset is applied with --preset"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    try {
      // The result is dropped, since just the exception matters here.
      parseOptions(c.args, defaultBundle);
      // Reached when nothing was thrown, so a bad command line that parses cannot pass unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& error) {
      // Matching a part leaves the rest of the wording free to change.
      EXPECT_THAT(error.what(), testing::HasSubstr(c.message));
    }
  }
}

// The number is padded to at least four digits and goes before the last dot, so 7 turns
// "shot.v2.png" into "shot.v2.0007.png". Longer numbers are not cut, and a dot in a directory's
// name does not count.
TEST(Options, FrameNumberGoesBeforeTheExtension) {
  const struct {
    std::string out;
    // The edge of the accepted range, -1000000000, fits a long even where that has 32 bits.
    long frame;
    std::string file;
  } cases[] = {
      {"planet.png", 1, "planet.0001.png"},
      {"out/planet.exr", 12345, "out/planet.12345.exr"},
      {"out.d/planet.png", 0, "out.d/planet.0000.png"},
      {"shot.v2.png", 7, "shot.v2.0007.png"},
      // A negative frame keeps its four digits after the sign.
      {"planet.png", -3, "planet.-0003.png"},
      {"planet.png", -12345, "planet.-12345.png"},
      {"planet.png", -1000000000, "planet.-1000000000.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(rendertool::frameFileName(c.out, c.frame), c.file) << c.out;
}

}  // namespace
