#pragma once

// The command line of orrelux-render, parsed into what the render driver
// needs. Parameter names and values are checked later, against the
// parameters the bundle itself describes.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace rendertool {

// A command line the tool cannot act on; the message says why.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One parameter value as the user wrote it, with the option that gave it,
// so that a refusal can point at the right place.
struct Assignment {
  std::string name;
  std::string value;
  std::string origin;  // "--set", "--quality", "--output" or "--out"

  bool operator==(const Assignment&) const = default;
};

struct FrameRange {
  long first = 0;
  long last = 0;

  bool operator==(const FrameRange&) const = default;
};

enum class FileFormat { Png, Exr };

struct Options {
  bool help = false;
  std::string bundle;
  std::optional<std::string> preset;
  // In command-line order; a later value for the same name wins.
  std::vector<Assignment> assignments;
  int width = 1280;
  int height = 720;
  bool sizeGiven = false;
  double time = 0;
  double fps = 24;
  std::optional<FrameRange> frames;
  std::optional<std::string> background;
  std::string out;
  FileFormat format = FileFormat::Png;
};

// Throws UsageError, also for times the bundle would refuse: beyond -1e9 to
// 1e9 frames, or beyond -1e9 to 1e9 seconds at the frame rate. Without
// --bundle the default bundle is used; an .exr file without an "encoding"
// of its own gets Linear Rec.709 (an assignment from "--out", first in line).
Options parseOptions(const std::vector<std::string>& args, const std::string& defaultBundle);

// The file format named by the extension (.png or .exr, any case).
FileFormat formatOf(const std::string& path);

// Throws UsageError naming the path unless the folder of `out` exists and
// can be written into, and `out` itself is not a folder. Makes no folder.
void checkOutputFolder(const std::string& out);

// The file of one frame of a sequence: ".NNNN" (the frame number, at least
// four digits) goes before the extension, "out/planet.png" becoming
// "out/planet.0012.png"; a negative frame keeps its four digits after the
// sign, "out/planet.-0012.png".
std::string frameFileName(const std::string& out, long frame);

}  // namespace rendertool
