/*
 * Turns the command line into a checked Options value and works out output file names.
 * parseOptions reads the arguments in one pass, checking each value as it comes, and leaves the
 * rules that involve several options until the end, so their order on the command line does not
 * matter. Refused input ends in a UsageError whose text is meant for the user. checkOutputFolder
 * alone looks at the disk; the parsing works on text only.
 */
#include "tools/render/Options.h"

#include "tools/render/RgbaImage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace rendertool {

namespace {

// The bundle refuses host times, and times in seconds, beyond this either way.
constexpr double timeLimit = 1e9;

std::string lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A whole number with an optional sign at the front of text; the rest is
// handed back.
bool leadingInteger(std::string_view& text, long& value) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // std::from_chars reads a minus sign but not a plus sign.
  if (first != last && *first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  // Also false for a number too large for long. The text is left unchanged on failure.
  if (error != std::errc() || end == first) return false;
  // Counted from the start of text, so a skipped plus sign goes too.
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

double number(const std::string& option, const std::string& text) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  double value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  // The whole text must be used up, so "24fps" is refused. std::from_chars accepts "inf" and
  // "nan", hence the isfinite test.
  if (error != std::errc() || end != last || first == last || !std::isfinite(value))
    throw UsageError(option + " takes a number, not \"" + text + "\"");
  return value;
}

void parseSize(const std::string& text, Options& options) {
  std::string_view rest = text;
  long width = 0;
  long height = 0;
  // Each step runs only if the one before succeeded, so rest[0] is never read from an empty view.
  // "1280x720" gives 1280 and leaves "x720"; the comma expression drops the x, and 720 must then
  // end the text.
  const bool parsed = leadingInteger(rest, width) && !rest.empty() && (rest[0] == 'x' || rest[0] == 'X') &&
                      (rest.remove_prefix(1), leadingInteger(rest, height)) && rest.empty();
  if (!parsed || width < 1 || height < 1)
    throw UsageError("--size takes WIDTHxHEIGHT in whole pixels, like 1280x720, not \"" + text + "\"");
  // Each side is limited before the multiplication, which keeps the product from overflowing and
  // the later casts to int in range.
  if (width > maxPixels || height > maxPixels || width * height > maxPixels)
    throw UsageError("--size " + text + " is too large: the plug-in renders at most " + std::to_string(maxPixels) +
                     " pixels (4096x4096)");
  options.width = static_cast<int>(width);
  options.height = static_cast<int>(height);
  options.sizeGiven = true;
}

FrameRange parseFrames(const std::string& text) {
  std::string_view rest = text;
  FrameRange range;
  // The first minus after the first number is the separator and a second one is a sign: "-5--2"
  // means frames -5 to -2.
  const bool parsed = leadingInteger(rest, range.first) && !rest.empty() && rest[0] == '-' &&
                      (rest.remove_prefix(1), leadingInteger(rest, range.last)) && rest.empty();
  if (!parsed) throw UsageError("--frames takes FIRST-LAST in whole frames, like 1-48, not \"" + text + "\"");
  // Equal ends are allowed, so "7-7" is a single frame.
  if (range.last < range.first) throw UsageError("--frames " + text + ": the last frame comes before the first");
  if (std::fabs(double(range.first)) > timeLimit || std::fabs(double(range.last)) > timeLimit)
    throw UsageError("--frames " + text + ": frames lie within -1e9 to 1e9");
  return range;
}

// The tool's own words for the two outputs, or any start of them; anything
// else goes to the bundle's "output" choice as it stands (an index, the
// option's text or its start).
std::string outputChoice(const std::string& text) {
  const std::string mode = lower(text);
  // "comp" gives "0" and "L" gives "1". Empty text starts every word, so without the first test it
  // would select composite.
  if (!mode.empty() && std::string_view("composite").starts_with(mode)) return "0";
  if (!mode.empty() && std::string_view("layer").starts_with(mode)) return "1";
  return text;
}

std::string shortNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The bundle renders a host time T at T / fps seconds and refuses more than
// 1e9 seconds either way; the widest time of the shot decides.
void checkSeconds(const Options& options, const std::string& fpsText) {
  // The end of the range with the larger magnitude stands for all frames, since none between can
  // lie further from zero. Frame 600000000 at 0.5 fps would be 1.2e9 seconds, so it is refused
  // with a hint of at least 0.6. options.fps must be above 0 here, which parseOptions has ensured.
  double widest = options.time;
  if (options.frames) {
    const double first = double(options.frames->first);
    const double last = double(options.frames->last);
    widest = std::fabs(first) > std::fabs(last) ? first : last;
  }
  const double seconds = widest / options.fps;
  if (std::fabs(seconds) <= timeLimit) return;
  throw UsageError("--fps " + fpsText + " puts " + (options.frames ? "frame " : "time ") + shortNumber(widest) +
                   " at " + shortNumber(seconds) +
                   " seconds; the plug-in renders -1e9 to 1e9 seconds (time / fps): give --fps of at least " +
                   shortNumber(std::fabs(widest) / timeLimit));
}

// Encoding given on the command line, in any case.
bool encodingGiven(const std::vector<Assignment>& assignments) {
  return std::any_of(assignments.begin(), assignments.end(),
                     [](const Assignment& a) { return lower(a.name) == "encoding"; });
}

}  // namespace

FileFormat formatOf(const std::string& path) {
  // Only the part from the last dot counts, in any case: "shot.v2.EXR" is an EXR file. A file
  // named just ".png" has no extension and is refused.
  const std::string extension = lower(std::filesystem::path(path).extension().string());
  if (extension == ".png") return FileFormat::Png;
  if (extension == ".exr") return FileFormat::Exr;
  throw UsageError("--out " + path + ": the file name must end in .png or .exr");
}

Options parseOptions(const std::vector<std::string>& args, const std::string& defaultBundle) {
  Options options;
  options.bundle = defaultBundle;
  bool timeGiven = false;
  std::string fpsText = "24";
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string option = args[i];
    // Optional rather than an empty string, so that "--preset=" counts as an empty value and does
    // not take the next argument.
    std::optional<std::string> attached;
    // Splits at the first equals sign only: "--set=radius=0.3" becomes "--set" with the value
    // "radius=0.3".
    if (const auto equals = option.find('='); option.rfind("--", 0) == 0 && equals != std::string::npos) {
      attached = option.substr(equals + 1);
      option.resize(equals);
    }
    if (option == "--help" || option == "-h") {
      if (attached) throw UsageError(option + " takes no value");
      // Parsing goes on, so a bad option after --help is still reported.
      options.help = true;
      continue;
    }
    // A new option needs an entry here as well as a branch below: the final else takes any listed
    // option without a branch as --out.
    static const char* const valued[] = {"--bundle", "--preset", "--set",   "--size",       "--time", "--fps",
                                         "--frames", "--quality", "--output", "--background", "--out"};
    if (std::find(std::begin(valued), std::end(valued), option) == std::end(valued))
      throw UsageError("unknown option \"" + args[i] + "\"; see --help");
    if (!attached && i + 1 == args.size()) throw UsageError(option + " needs a value; see --help");
    // The next argument is taken as it stands, even with a leading dash, so "--time -5" works.
    const std::string value = attached ? *attached : args[++i];

    if (option == "--bundle") {
      options.bundle = value;
    } else if (option == "--preset") {
      options.preset = value;
    } else if (option == "--set") {
      const auto equals = value.find('=');
      if (equals == std::string::npos || equals == 0)
        throw UsageError("--set takes NAME=VALUE, like radius=0.3, not \"" + value + "\"");
      const std::string name = value.substr(0, equals);
      // The parameter alone would change nothing: a preset takes effect when applied.
      if (lower(name) == "preset")
        throw UsageError("--set " + value + ": a preset is applied with --preset, like --preset " +
                         value.substr(equals + 1));
      // Assignments are appended in command-line order and repeats are kept, whereas a repeated
      // --time, --size or --out overwrites the earlier value.
      options.assignments.push_back({name, value.substr(equals + 1), "--set"});
    } else if (option == "--size") {
      parseSize(value, options);
    } else if (option == "--time") {
      options.time = number(option, value);
      if (std::fabs(options.time) > timeLimit)
        throw UsageError("--time " + value + " is out of range: give a time from -1e9 to 1e9 frames");
      timeGiven = true;
    } else if (option == "--fps") {
      options.fps = number(option, value);
      if (options.fps <= 0) throw UsageError("--fps must be greater than 0, not " + value);
      // Kept as typed for the message of checkSeconds, which runs after the loop because --fps may
      // follow --time or --frames.
      fpsText = value;
    } else if (option == "--frames") {
      options.frames = parseFrames(value);
    } else if (option == "--quality") {
      options.assignments.push_back({"quality", value, "--quality"});
    } else if (option == "--output") {
      options.assignments.push_back({"output", outputChoice(value), "--output"});
    } else if (option == "--background") {
      options.background = value;
    } else {
      options.out = value;
    }
  }
  // Leaves before the checks below, so --help works without --out.
  if (options.help) return options;
  if (timeGiven && options.frames) throw UsageError("give --time or --frames, not both");
  if (options.out.empty()) throw UsageError("--out FILE is required (a .png or .exr file); see --help");
  options.format = formatOf(options.out);
  checkSeconds(options, fpsText);
  // Compositors expect scene-linear EXR files; a given encoding still wins.
  if (options.format == FileFormat::Exr && !encodingGiven(options.assignments))
    options.assignments.insert(options.assignments.begin(), {"encoding", "Linear Rec.709", "--out"});
  return options;
}

void checkOutputFolder(const std::string& out) {
  namespace fs = std::filesystem;
  const fs::path path(out);
  // A bare file name has no parent path and means the current folder.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  // Tested before the error code, because a missing folder can set that too and deserves the
  // plainer message.
  if (status.type() == fs::file_type::not_found)
    throw UsageError("--out " + out + ": the folder " + folder.string() +
                     " does not exist (orrelux-render makes no folders)");
  if (error) throw UsageError("--out " + out + ": cannot reach the folder " + folder.string() + ": " + error.message());
  if (!fs::is_directory(status)) throw UsageError("--out " + out + ": " + folder.string() + " is not a folder");
  // Creating a file in a folder takes both write and search permission on it.
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    throw UsageError("--out " + out + ": cannot write into the folder " + folder.string() + ": " +
                     std::strerror(errno));
  // An existing plain file passes. The error code is ignored because a missing file is the normal
  // case.
  if (fs::is_directory(fs::status(path, error))) throw UsageError("--out " + out + " is a folder, not a file");
}

// Puts the frame number between stem and extension, padded to at least four digits: "out/shot.exr"
// gives "out/shot.0007.exr" for frame 7, "out/shot.-0012.exr" for -12 and "out/shot.12345.exr" for
// 12345.
std::string frameFileName(const std::string& out, long frame) {
  const std::filesystem::path path(out);
  // Negated in unsigned arithmetic, as negating the smallest long would overflow.
  const unsigned long long digits = frame < 0 ? 0ULL - static_cast<unsigned long long>(frame) : frame;
  char number[32];
  std::snprintf(number, sizeof number, ".%s%04llu", frame < 0 ? "-" : "", digits);
  std::filesystem::path named = path;
  named.replace_filename(path.stem().string() + number + path.extension().string());
  return named.string();
}

}  // namespace rendertool
