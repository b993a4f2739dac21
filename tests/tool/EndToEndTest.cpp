// The built orrelux-render run as a user runs it, against the built bundle:
// the files it writes decode to what was asked for, and what it refuses it
// refuses with a non-zero exit and a message.

#include "tools/render/PngFiles.h"

#include <ImfChannelList.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program; run() passes it on so that the child inherits the
// test's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  // Stays -1 when no child could be started, a value that neither a normal exit nor a signal
  // produces in run().
  int exitCode = -1;
  std::string output;  // stdout and stderr together
};

class EndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    // Test name and process id keep tests running at the same time out of each other's
    // directories. The id can recur, so leftovers are removed before the directory is created.
    dir_ = fs::temp_directory_path() /
           ("orrelux-tool-" + std::string(test->name()) + "-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path file(const std::string& name) const { return dir_ / name; }

  // Takes args by value because argv holds pointers into its strings: the program path goes in
  // first, and the vector must not change after that until the spawn.
  Outcome run(std::vector<std::string> args) const {
    args.insert(args.begin(), ORRELUX_RENDER_PROGRAM);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string log = file("run.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Order matters: stdout is opened on the log first, then stderr is made a duplicate of it.
    // Sharing one file offset, the two streams append to each other instead of overwriting. A file
    // also cannot fill up and block the child as an undrained pipe would.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    Outcome result;
    // posix_spawn does not search PATH, so argv[0] has to be a usable path, and it returns the
    // error number instead of setting errno.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      result.output = std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
      return result;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by signal maps to 128 plus its number, as shells do: signal 11 gives 139, which cannot
    // pass for the expected 0, 1 or 2.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Read only after waitpid, when the child has finished writing.
    std::ifstream in(log);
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
  // y counts from the top row. In a 64 wide image, (32, 18) starts at byte (18 * 64 + 32) * 4 =
  // 4736. There is no bounds check, so callers check the size or emptiness first.
  const unsigned char* at(int x, int y) const { return rgba.data() + (std::size_t(y) * width + x) * 4; }
};

// Reports problems with ADD_FAILURE because ASSERT macros cannot be used in a function that
// returns a value. If the header cannot be read, the result has size 0 and no pixels.
DecodedPng decodePng(const fs::path& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  DecodedPng decoded;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << "cannot decode " << path << ": " << image.message;
    return decoded;
  }
  // The format must be set between the two read calls: PNG_IMAGE_SIZE depends on it, and libpng
  // converts to it, giving files without alpha an alpha of 255. The row stride of 0 below means
  // tightly packed rows, as at() expects.
  image.format = PNG_FORMAT_RGBA;
  decoded.width = int(image.width);
  decoded.height = int(image.height);
  decoded.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr))
    ADD_FAILURE() << "cannot decode " << path << ": " << image.message;
  png_image_free(&image);
  return decoded;
}

TEST_F(EndToEnd, WritesPngOfTheAskedSize) {
  const struct {
    std::vector<std::string> args;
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
    // Cases overwrite the same planet.png, so a failed run stops here before the previous case's
    // image could be decoded as its own.
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const DecodedPng png = decodePng(file("planet.png"));
    EXPECT_EQ(png.width, 64);
    EXPECT_EQ(png.height, 36);
    // An undecodable file has already been reported; at() would read past the empty buffer.
    if (png.rgba.empty()) continue;
    // The default planet sits in the middle of the frame; the corner is space.
    EXPECT_EQ(png.at(32, 18)[3], 255);
    // As a layer the space around the planet is transparent; otherwise the frame is opaque
    // everywhere.
    EXPECT_EQ(png.at(0, 0)[3], c.layer ? 0 : 255);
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
  // centerY 0.75 is 27 of 36 rows up from the bottom, hence row 9 from the top. Row 27 is where
  // the planet would land if the file were upside down.
  EXPECT_EQ(png.at(32, 9)[3], 255);
  EXPECT_EQ(png.at(32, 27)[3], 0);
}

TEST_F(EndToEnd, WritesFloatExrOfTheAskedSize) {
  const Outcome result = run({"--size", "64x36", "--quality", "Draft", "--out", file("planet.exr").string()});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  Imf::InputFile exr(file("planet.exr").c_str());
  // Both corners of an EXR data window are inclusive, so 64 columns run from 0 to 63 and need the
  // + 1.
  const auto window = exr.header().dataWindow();
  EXPECT_EQ(window.max.x - window.min.x + 1, 64);
  EXPECT_EQ(window.max.y - window.min.y + 1, 36);
  for (const char* channel : {"R", "G", "B", "A"}) {
    const Imf::Channel* found = exr.header().channels().findChannel(channel);
    // findChannel returns null for a missing channel, so this must stop the test before found is
    // dereferenced.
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
  // The plain name serves only as a pattern for the numbered files and must not be written itself.
  EXPECT_FALSE(fs::exists(file("planet.png")));
}

TEST_F(EndToEnd, SpaceShowsTheBackgroundUnchanged) {
  // Rows of different shades, so a background turned upside down shows.
  rendertool::RgbaImage background;
  background.width = 32;
  background.height = 18;
  // Red climbs from 0.1 in the top row to 0.78 in row 17 while blue falls from 0.9 to 0.22, so the
  // top and bottom corners differ clearly.
  for (int y = 0; y < background.height; ++y)
    for (int x = 0; x < background.width; ++x)
      background.pixels.insert(background.pixels.end(), {0.1f + y * 0.04f, 0.5f, 0.9f - y * 0.04f, 1.0f});
  const fs::path backgroundFile = file("background.png");
  rendertool::writePng(backgroundFile.string(), background, 0);
  // Comparing with the decoded file rather than the floats puts the rounding to 8 bits on both
  // sides, which allows exact equality below.
  const DecodedPng original = decodePng(backgroundFile);

  for (const char* encoding : {"Rec.709 gamma 2.4", "Linear Rec.709", "ACEScct"}) {
    SCOPED_TRACE(encoding);
    // No --size is given: the frame is expected to take the background's 32 x 18. Each encoding
    // has to bring the corner pixels back to the same bytes.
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

TEST_F(EndToEnd, RefusalsExitNonZeroWithAMessage) {
  // Exit code 2 goes with arguments the tool rejects, 1 with a bundle that will not load or a
  // frame that fails to render.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> message;  // each must appear
  } cases[] = {
      {{"--set", "noSuchThing=1"}, 2, {"unknown parameter \"noSuchThing\"", "radius", "lightColor"}},
      {{"--set", "radius=9"}, 2, {"radius: \"9\" is out of range; give a number from 0.002 to 3"}},
      {{"--preset", "Pluto"}, 2, {"--preset: preset: \"Pluto\" is not an option", "19 \"Neptune\""}},
      {{"--size", "64x0"}, 2, {"--size takes WIDTHxHEIGHT"}},
      {{"--bundle", "/nowhere/Orrelux.ofx.bundle"}, 1, {"cannot load the bundle"}},
      // A frame the plug-in itself refuses: 1e10 seconds is past the renderer's time range.
      {{"--time", "1000000", "--fps", "0.0001"}, 1, {"refused to render", "kOfxStatErrValue (11)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = {"--size", "16x9", "--out", file("refused.png").string()};
    // The case's arguments follow the defaults, so the --size case passes that option twice and
    // the bad second value must still be refused.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome result = run(args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    for (const std::string& part : c.message) EXPECT_THAT(result.output, testing::HasSubstr(part));
    // A refusal must leave no output behind, not even a partial file.
    EXPECT_FALSE(fs::exists(file("refused.png")));
  }
}

}  // namespace
