// The built orrelux-render run as a user runs it, against the built bundle:
// the files it writes decode to what was asked for, and what it refuses it
// refuses with a non-zero exit and a message.

#include "tools/render/PngFiles.h"
#include "tests/tool/TestPng.h"

#include <ImfChannelList.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStandardAttributes.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

// Spawns the built tool as a child process and judges it by its exit code, its log and the files
// it leaves in a temporary folder made for each test. Most tests go through run, which is start
// followed directly by finish. The two that render an endless range call start, watch files,
// memory or a pseudo-terminal while the child works, send SIGINT and then call finish. Each start
// truncates the same run.log that finish reads, so one child has to be finished before the next is
// started. The images are decoded with libpng and OpenEXR directly.
extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  // Stays -1 when the tool never started. No finished child gives that value, so comparing it with
  // an expected code fails.
  int exitCode = -1;
  // Holds stdout alone when start was given a terminal, because stderr then goes there.
  std::string output;  // stdout and stderr together
};

// Owns the temporary folder that the log and the images of one test go to. SetUp and TearDown run
// around every test, also one cut short by a failed ASSERT, so nothing carries over from test to
// test.
class EndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    // The test name keeps tests of one process apart, and the process id keeps apart processes
    // that run at the same time.
    dir_ = fs::temp_directory_path() /
           ("orrelux-tool-" + std::string(test->name()) + "-" + std::to_string(getpid()));
    // Process ids are reused, so a folder of this name may be left from an earlier run. Old files
    // in it would satisfy the checks that an image exists.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Builds a path only; nothing is created on disk.
  fs::path file(const std::string& name) const { return dir_ / name; }

  Outcome run(std::vector<std::string> args) const { return finish(start(std::move(args))); }

  // The tool started, its stdout and stderr going to a log (stderr to the
  // terminal instead, when one is given), with sanitizer options added to any
  // already set; 0 when it cannot start.
  pid_t start(std::vector<std::string> args, const std::string& sanitizerOptions = {}, int terminal = -1) const {
    // Becomes both argv[0] and the program to run. posix_spawn does no PATH search, so it has to
    // be a path. It goes in before the pointers below are taken, since inserting moves the
    // strings.
    args.insert(args.begin(), ORRELUX_RENDER_PROGRAM);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    // The child gets exactly one ASAN_OPTIONS entry, replaced in the loop if the environment has
    // one. With "detect_leaks=0" already set and "quarantine_size_mb=0" given, it becomes
    // "ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=0".
    std::string asan = "ASAN_OPTIONS=" + sanitizerOptions;
    for (char** variable = environ; *variable; ++variable) {
      if (std::string_view(*variable).starts_with("ASAN_OPTIONS="))
        asan = *variable + (sanitizerOptions.empty() ? "" : ":" + sanitizerOptions);
      else
        variables.emplace_back(*variable);
    }
    variables.push_back(asan);
    // Pointers are taken only once variables is complete: a later push_back could reallocate it
    // and leave them dangling.
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const std::string log = file("run.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the child in the order they were added, so stdout is the log by now and
    // stderr becomes a copy of it. The copy shares one file offset, so the two streams do not
    // overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, terminal >= 0 ? terminal : STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno, which is why strerror gets
    // its result.
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
      return 0;
    }
    return pid;
  }

  // Waits without a time limit for the child to end, then reads the whole log. waitpid reaps the
  // child, so call this once for each pid that start returned.
  Outcome finish(pid_t pid) const {
    Outcome result;
    // waitpid with 0 would wait for any child of the process group. The failure was recorded in
    // start already.
    if (pid == 0) return result;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal counts as 128 plus the signal's number, as in a shell: signal 11
    // gives 139.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(file("run.log"));
    result.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return result;
  }

 private:
  fs::path dir_;
};

// Decoded by libpng itself, not by the tool's own reader.
struct DecodedPng {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
  // Four bytes a pixel, rows packed from the top, no bounds check. In a 64 pixel wide image,
  // at(32, 18) points at byte (18 * 64 + 32) * 4 = 4736.
  const unsigned char* at(int x, int y) const { return rgba.data() + (std::size_t(y) * width + x) * 4; }
};

// A file that cannot be opened as PNG records a failure but does not stop the calling test. The
// result is then 0x0 with no bytes, and at() must not be read from.
DecodedPng decodePng(const fs::path& path) {
  png_image image;
  // libpng's simplified interface wants the structure zeroed, with only the version filled in,
  // before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  DecodedPng decoded;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << "cannot decode " << path << ": " << image.message;
    return decoded;
  }
  // Asks libpng to convert whatever the file holds to 8-bit RGBA. It has to be set before
  // PNG_IMAGE_SIZE, which reckons from the format: 64x36 gives 9216 bytes.
  image.format = PNG_FORMAT_RGBA;
  decoded.width = int(image.width);
  decoded.height = int(image.height);
  decoded.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means packed rows, top row first, the layout at() counts on. No background
  // colour is needed because the format keeps alpha.
  if (!png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr))
    ADD_FAILURE() << "cannot decode " << path << ": " << image.message;
  png_image_free(&image);
  return decoded;
}

TEST_F(EndToEnd, WritesPngOfTheAskedSize) {
  const struct {
    std::vector<std::string> args;
    // Whether the case writes the planet layer alone, in which space is transparent instead of
    // opaque.
    bool layer;
  } cases[] = {
      {{"--quality", "Draft"}, false},
      {{"--quality", "0", "--output", "layer"}, true},
      {{"--quality", "Draft", "--set", "encoding=Linear Rec.709", "--preset", "Mars"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = {"--size", "64x36", "--out", file("planet.png").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome result = run(args);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const DecodedPng png = decodePng(file("planet.png"));
    EXPECT_EQ(png.width, 64);
    EXPECT_EQ(png.height, 36);
    if (png.rgba.empty()) continue;
    // The default planet sits in the middle of the frame; the corner is space.
    EXPECT_EQ(png.at(32, 18)[3], 255);
    EXPECT_EQ(png.at(0, 0)[3], c.layer ? 0 : 255);
    // One lit channel is enough. The exact colour is left open, so a change of shading does not
    // break this test.
    EXPECT_GT(png.at(32, 18)[0] + png.at(32, 18)[1] + png.at(32, 18)[2], 0);
  }
}

TEST_F(EndToEnd, PlanetStandsUprightInTheFile) {
  // Vertical position counts from the bottom of the frame; files start at the top.
  const Outcome result = run({"--size", "64x36", "--quality", "Draft", "--output", "layer", "--set", "centerY=0.75",
                              "--set", "radius=0.2", "--out", file("up.png").string()});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const DecodedPng png = decodePng(file("up.png"));
  ASSERT_EQ(png.height, 36);
  // 0.75 from the bottom is 0.25 from the top, and 0.25 * 36 is row 9. Row 27 is its mirror image,
  // so a file written upside down fails both checks.
  EXPECT_EQ(png.at(32, 9)[3], 255);
  EXPECT_EQ(png.at(32, 27)[3], 0);
}

TEST_F(EndToEnd, WritesFloatExrOfTheAskedSize) {
  const Outcome result = run({"--size", "64x36", "--quality", "Draft", "--out", file("planet.exr").string()});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  Imf::InputFile exr(file("planet.exr").c_str());
  const auto window = exr.header().dataWindow();
  // Both corners of a data window belong to it, so 0 to 63 is 64 pixels wide.
  EXPECT_EQ(window.max.x - window.min.x + 1, 64);
  EXPECT_EQ(window.max.y - window.min.y + 1, 36);
  for (const char* channel : {"R", "G", "B", "A"}) {
    const Imf::Channel* found = exr.header().channels().findChannel(channel);
    ASSERT_NE(found, nullptr) << channel;
    EXPECT_EQ(found->type, Imf::FLOAT) << channel;
  }
}

TEST_F(EndToEnd, SequenceNumbersEachFrame) {
  const Outcome result =
      run({"--size", "16x9", "--quality", "Draft", "--frames", "1-2", "--out", file("planet.png").string()});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  for (const char* name : {"planet.0001.png", "planet.0002.png"}) {
    EXPECT_TRUE(fs::exists(file(name))) << name << "\n" << result.output;
    EXPECT_EQ(decodePng(file(name)).width, 16) << name;
  }
  // With a range, every file carries a frame number; the plain name must not appear beside them.
  EXPECT_FALSE(fs::exists(file("planet.png")));
}

TEST_F(EndToEnd, SpaceShowsTheBackgroundUnchanged) {
  // Rows of different shades, so a background turned upside down shows.
  rendertool::RgbaImage background;
  background.width = 32;
  background.height = 18;
  // Red climbs from 0.1 in the top row to 0.78 in the bottom row while blue falls from 0.9 to
  // 0.22, so the corners compared below differ clearly between top and bottom.
  for (int y = 0; y < background.height; ++y)
    for (int x = 0; x < background.width; ++x)
      background.pixels.insert(background.pixels.end(), {0.1f + y * 0.04f, 0.5f, 0.9f - y * 0.04f, 1.0f});
  const fs::path backgroundFile = file("background.png");
  rendertool::writePng(backgroundFile.string(), background, 0);
  // The reference is the file as decoded, not the floats above, so the rounding to 8 bits is on
  // both sides and the comparison can be exact.
  const DecodedPng original = decodePng(backgroundFile);

  for (const char* encoding : {"Rec.709 gamma 2.4", "Linear Rec.709", "ACEScct"}) {
    SCOPED_TRACE(encoding);
    // No --size is given: the output is expected to take the 32x18 of the background.
    const Outcome result = run({"--background", backgroundFile.string(), "--quality", "Draft", "--set",
                            std::string("encoding=") + encoding, "--out", file("over.png").string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const DecodedPng over = decodePng(file("over.png"));
    ASSERT_EQ(over.width, 32);
    ASSERT_EQ(over.height, 18);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{31, 0}, std::pair{0, 17}, std::pair{31, 17}})
      for (int c = 0; c < 4; ++c)
        EXPECT_EQ(over.at(x, y)[c], original.at(x, y)[c]) << "pixel " << x << "," << y << " channel " << c;
  }
}

// In this table, exit code 2 goes with arguments that are wrong in themselves, and 1 with a bundle
// or background file that cannot be loaded.
TEST_F(EndToEnd, RefusalsExitNonZeroWithAMessage) {
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> message;  // each must appear
  } cases[] = {
      // A mistyped name is answered with the nearest names, not all of them.
      {{"--set", "raduis=0.3"}, 2, {"unknown parameter \"raduis\"; the nearest names are radius, "}},
      {{"--set", "lightcolour=1,0,0"}, 2, {"unknown parameter \"lightcolour\"; the nearest names are lightColor"}},
      {{"--set", "radius=9"}, 2, {"radius: \"9\" is out of range; give a number from 0.002 to 3"}},
      // Names in any case, and the refusal names the parameter as the bundle does.
      {{"--set", "RADIUS=9"}, 2, {"radius: \"9\" is out of range"}},
      // A choice's index is whole: never rounded.
      {{"--set", "Quality=1.5"}, 2, {"quality: \"1.5\" is not a whole number"}},
      {{"--set", "moonCount=2.5"}, 2, {"moonCount: \"2.5\" is not a whole number"}},
      // A seed is read whole, so a fraction would be dropped silently.
      {{"--set", "seed=12.5"}, 2, {"seed: \"12.5\" is not a whole number"}},
      {{"--set", "moon2Seed=0.5"}, 2, {"moon2Seed: \"0.5\" is not a whole number"}},
      {{"--set", "preset=Mars"}, 2, {"a preset is applied with --preset, like --preset Mars"}},
      {{"--preset", "Pluto"}, 2, {"--preset: preset: \"Pluto\" is not an option", "19 \"Neptune\""}},
      {{"--output", "alpha"}, 2, {"--output: output: \"alpha\" is not an option", "or layer or composite"}},
      {{"--size", "64x0"}, 2, {"--size takes WIDTHxHEIGHT"}},
      {{"--bundle", "/nowhere/Orrelux.ofx.bundle"}, 1, {"cannot load the bundle"}},
      // Times the plug-in would refuse are refused before it is loaded.
      {{"--fps", "1e-300", "--time", "1", "--set", "spin=10"}, 2, {"--fps 1e-300 puts time 1 at 1e+300 seconds"}},
      {{"--time", "1000000", "--fps", "0.0001"}, 2, {"the plug-in renders -1e9 to 1e9 seconds"}},
      {{"--time", "2e9"}, 2, {"--time 2e9 is out of range: give a time from -1e9 to 1e9 frames"}},
      {{"--frames", "0-1000000001"}, 2, {"frames lie within -1e9 to 1e9"}},
      {{"--background", "/nowhere/plate.png"}, 1, {"cannot read /nowhere/plate.png: No such file or directory"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = {"--size", "16x9", "--quality", "Draft", "--out", file("refused.png").string()};
    // The case's arguments follow valid ones, so "--size 64x0" comes after a good "--size 16x9"
    // and still has to be refused.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome result = run(args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    for (const std::string& part : c.message) EXPECT_THAT(result.output, testing::HasSubstr(part));
    EXPECT_FALSE(fs::exists(file("refused.png")));
  }
}

TEST_F(EndToEnd, MissingOutputFolderIsRefusedBeforeRendering) {
  for (const std::vector<std::string>& more : {std::vector<std::string>{}, {"--frames", "1-3"}}) {
    SCOPED_TRACE(testing::PrintToString(more));
    const std::string out = file("nodir/x.png").string();
    std::vector<std::string> args = {"--size", "16x9", "--quality", "Draft", "--out", out};
    args.insert(args.end(), more.begin(), more.end());
    const Outcome result = run(args);
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_THAT(result.output,
                testing::HasSubstr("--out " + out + ": the folder " + file("nodir").string() + " does not exist"));
    // The message alone would not show that rendering was skipped; a "wrote" line would show that
    // a frame got through.
    EXPECT_THAT(result.output, testing::Not(testing::HasSubstr("wrote")));
    EXPECT_FALSE(fs::exists(file("nodir"))) << "no folder is made";
  }
  // Here the parent folder exists and the output path itself is taken by a folder.
  fs::create_directories(file("taken.png"));
  const Outcome taken = run({"--size", "16x9", "--out", file("taken.png").string()});
  EXPECT_EQ(taken.exitCode, 2) << taken.output;
  EXPECT_THAT(taken.output, testing::HasSubstr("is a folder, not a file"));
}

TEST_F(EndToEnd, SixteenBitPlateCompositesAsItsEightBitTwin) {
  // The same grey, 0.5 of full scale, without colour chunks, at both depths.
  testpng::Picture plate{32, 18, 8, PNG_COLOR_TYPE_GRAY, std::vector<unsigned>(32 * 18, 128)};
  ASSERT_TRUE(testpng::write(file("grey8.png").string(), plate));
  plate.depth = 16;
  // 0x8000 of 65535 is 0.50001 and 128 of 255 is 0.50196, about half an 8-bit step apart. That is
  // why the results may differ by 1, and why the 16-bit plate still rounds to 128 in the output.
  plate.samples.assign(32 * 18, 0x8000);
  ASSERT_TRUE(testpng::write(file("grey16.png").string(), plate));

  for (const char* encoding : {"Rec.709 gamma 2.4", "Linear Rec.709"}) {
    SCOPED_TRACE(encoding);
    DecodedPng over[2];
    for (int k = 0; k < 2; ++k) {
      const Outcome result = run({"--background", file(k ? "grey16.png" : "grey8.png").string(), "--quality",
                                  "Draft", "--set", std::string("encoding=") + encoding, "--out",
                                  file("over.png").string()});
      ASSERT_EQ(result.exitCode, 0) << result.output;
      over[k] = decodePng(file("over.png"));
      // Both buffers must have the full 2304 bytes before the loop below indexes them together.
      ASSERT_EQ(over[k].rgba.size(), 32u * 18 * 4);
    }
    EXPECT_EQ(over[1].at(0, 0)[0], 128) << "space shows the plate as it is";
    for (std::size_t i = 0; i < over[0].rgba.size(); ++i)
      ASSERT_NEAR(over[1].rgba[i], over[0].rgba[i], 1) << "byte " << i;
  }
}

TEST_F(EndToEnd, ExrIsSceneLinearUnlessAnEncodingIsGiven) {
  const struct {
    std::vector<std::string> args;
    // Rec.709 linear and gamma 2.4 share their primaries, so this text, not redX, is what tells
    // the first case from the last.
    const char* timeline;
    float redX;  // of the chromaticities attribute
  } cases[] = {
      {{}, "Linear Rec.709 timeline", 0.64f},
      {{"--set", "encoding=ACEScg"}, "ACEScg timeline", 0.713f},
      {{"--set", "ENCODING=Linear Rec.2020"}, "Linear Rec.2020 timeline", 0.708f},
      {{"--set", "encoding=0"}, "Rec.709 gamma 2.4 timeline", 0.64f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = {"--size", "16x9", "--quality", "Draft", "--out", file("planet.exr").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome result = run(args);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_THAT(result.output, testing::HasSubstr(c.timeline));
    Imf::InputFile exr(file("planet.exr").c_str());
    // Checked first because reading an absent attribute throws.
    ASSERT_TRUE(Imf::hasChromaticities(exr.header()));
    EXPECT_FLOAT_EQ(Imf::chromaticities(exr.header()).red.x, c.redX);
  }
}

// Takes the number from a line like "VmRSS:   123456 kB": six characters are skipped, and stol
// passes over the blanks and stops at the unit. Gives -1 when there is no such line, as for a
// process that has ended.
long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

TEST_F(EndToEnd, LongRangeStartsAtOnceAndRunsInConstantMemory) {
  // AddressSanitizer would otherwise hold on to freed memory, up to 256 MiB.
  const pid_t pid = start({"--size", "32x18", "--quality", "Draft", "--frames", "1-1000000000", "--out",
                           file("n.png").string()},
                          "quarantine_size_mb=0");
  ASSERT_NE(pid, 0);
  // Waits for a frame's file, watching that memory stays small meanwhile.
  const auto waitFor = [&](const char* name) {
    // 1200 tries of 50 ms, so about a minute at most for each file.
    for (int tries = 0; tries < 1200 && !fs::exists(file(name)); ++tries) {
      if (residentKiB(pid) > 1024 * 1024) return false;
      usleep(50000);
    }
    return fs::exists(file(name));
  };
  // The first frames warm the allocator and the plug-in's caches.
  const bool started = waitFor("n.0001.png") && waitFor("n.0005.png");
  const long early = residentKiB(pid);
  const bool ran = started && waitFor("n.0015.png");
  const long later = residentKiB(pid);
  // Sent before any ASSERT on the results, because a failed ASSERT returns at once and would leave
  // the tool rendering its billion frames.
  kill(pid, SIGINT);
  const Outcome result = finish(pid);
  ASSERT_TRUE(started) << "no first frames, or memory beyond 1 GiB before them\n" << result.output;
  ASSERT_TRUE(ran) << result.output;
  // Rules out the -1 of a process that had gone, which would make the difference below
  // meaningless.
  EXPECT_GT(early, 0);
  // 16 MiB over ten frames: keeping 2 MiB for each frame would add 20 MiB and fail.
  EXPECT_LT(later - early, 16 * 1024) << "resident KiB after frame 5: " << early << ", after frame 15: " << later;
  // Ctrl-C stops the render; the frame under way is not written.
  EXPECT_EQ(result.exitCode, 130) << result.output;
  // A child killed outright by SIGINT would also count as 130. The message shows that the tool
  // caught the signal and ended by itself.
  EXPECT_THAT(result.output, testing::HasSubstr("interrupted;"));
}

// Whether a progress line shows the frame's own percent: the frame's file
// name, two spaces, then "43.2%," where a line without reports has the time.
bool showsFramePercent(const std::string& screen) {
  const std::string mark = ".png  ";
  // The screen holds every redraw of the line one after another, so each occurrence is tried, not
  // just the first.
  for (std::size_t at = screen.find(mark); at != std::string::npos; at = screen.find(mark, at + 1)) {
    const std::size_t start = at + mark.size();
    const std::size_t end = screen.find_first_of(" ,;\r", start);
    // In "n.0003.png  43.2%, " the text after the mark ends at the comma and its last character is
    // '%'. Text with no separator after it may still be arriving and does not count.
    if (end != std::string::npos && end > start + 1 && screen[end - 1] == '%') return true;
  }
  return false;
}

// On a terminal the frame's own percent shows once the plug-in reports its
// progress; without reports the line has only the time taken.
TEST_F(EndToEnd, TerminalLineShowsThePercentThePlugInReports) {
  // O_CLOEXEC keeps this descriptor and the other side out of the tool, which gets the terminal
  // only as its stderr, through dup2. O_NOCTTY keeps it from becoming the controlling terminal of
  // the tests.
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0) << std::strerror(errno);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const int side = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(side, 0) << std::strerror(errno);
  // A long range of tiny frames: the line appears only after half a second.
  const pid_t pid = start({"--size", "32x18", "--quality", "Draft", "--frames", "1-1000000000", "--out",
                           file("n.png").string()},
                          "quarantine_size_mb=0", side);
  // The tool must be the only holder of this side. With a copy open here, reading would not end in
  // an error once the tool has gone.
  close(side);
  ASSERT_NE(pid, 0);

  std::string screen;
  // Reads what the tool wrote until `until` holds, the tool has gone (the
  // terminal then reads as an error) or the time is up.
  const auto readUntil = [&](const std::function<bool()>& until, int seconds) {
    // Each turn waits up to 100 ms, so 60 seconds are 600 turns. A turn that reads something
    // counts as well.
    for (int waited = 0; waited < seconds * 10 && !until(); ++waited) {
      pollfd ready{terminal, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char chunk[4096];
      const ssize_t got = read(terminal, chunk, sizeof chunk);
      if (got <= 0) return;
      screen.append(chunk, static_cast<std::size_t>(got));
    }
  };
  const auto shown = [&] { return showsFramePercent(screen); };
  readUntil(shown, 60);
  // Noted before the interrupt, so nothing printed while shutting down can count.
  const bool percent = shown();
  kill(pid, SIGINT);
  // Keeps emptying the terminal while the tool shuts down. A tool blocked on a full terminal could
  // not exit, and finish would wait for it forever.
  readUntil([] { return false; }, 30);
  const Outcome result = finish(pid);
  close(terminal);
  EXPECT_TRUE(percent) << "the terminal showed:\n" << screen << "\nand the log:\n" << result.output;
  EXPECT_EQ(result.exitCode, 130) << result.output;
}

}  // namespace
