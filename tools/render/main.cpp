// orrelux-render: renders the Orrelux planet to PNG or EXR files from the
// command line, through the built OpenFX bundle as a host would.

#include "tools/render/Options.h"
#include "tools/render/Progress.h"
#include "tools/render/RenderDriver.h"

#include <unistd.h>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

// A raw string, printed exactly as laid out here, line breaks included. The parameters themselves
// are not listed: run appends them from the bundle. Defaults, limits and exit codes are plain
// text, so a change to the code behind them has to be repeated here.
const char* const usage = R"(Usage: orrelux-render --out FILE [options]

Renders the Orrelux planet through the OpenFX bundle, the way a host
application does, and writes it to FILE (.png or .exr).

Options:
  --out FILE           where to write: FILE.png (8-bit RGBA) or FILE.exr
                       (32-bit float RGBA); with --frames the frame number goes
                       before the extension (planet.0001.png)
  --preset N           apply planet preset N, an index or a name such as
                       Jupiter, as pressing "Apply planet preset" does; --set
                       values are applied after it
  --set NAME=VALUE     set any parameter (repeatable): a number, a choice's
                       option index or text (or the start of exactly one
                       option), or a colour as r,g,b; see the list below
  --quality Q          sampling quality, the same as --set quality=Q
                       (0 Draft, 1 Fine, 2 Final, 3 Balanced (gas giants))
  --output MODE        composite (default: the planet over the background) or
                       layer (the planet alone, with alpha)
  --background FILE    a PNG to composite over (default: opaque black); its
                       size is the image size unless --size is also given,
                       which must then match
  --size WxH           image size in pixels (default 1280x720; at most
                       16777216 pixels, such as 4096x4096)
  --time T             host time in frames (default 0)
  --fps F              frame rate of the source clip (default 24); time in
                       seconds is T / F
  --frames A-B         render frames A to B, one file each
  --bundle PATH        the Orrelux.ofx.bundle folder or the binary inside it
                       (default: the bundle built beside this tool)
  --help, -h           show this text

Colour of the files: the plug-in delivers its image in the timeline colour
encoding chosen with --set encoding=... (default "Rec.709 gamma 2.4").
  PNG  Rec.709 gamma 2.4 and sRGB timelines are already display encoded:
       their values are written as they are, clamped to 0..1 and quantised.
       Linear timelines (Linear Rec.709, ACEScg, Linear Rec.2020) get the
       sRGB curve; DaVinci Intermediate and ACEScct are decoded to linear
       first, then get the sRGB curve. Primaries are not converted. Alpha is
       straight. A background PNG is converted the opposite way.
  EXR  the float values as the plug-in delivers them, in the timeline
       encoding (choose a linear one for scene-linear files), colour
       premultiplied by alpha.

A progress line with the elapsed time shows on a terminal during long
renders. Exit status: 0 when every file was written, 2 for a bad command
line or parameter value, 1 when the bundle refuses something (the OpenFX
status is named, such as kOfxStatErrValue) or a file fails.
)";

// Parses the arguments, then either prints help or renders, and turns every outcome into an exit
// status. Parsing sits inside the try block, so a bad option is reported like a bad parameter
// value found later by the driver.
int run(const std::vector<std::string>& args) {
  try {
    const rendertool::Options options = rendertool::parseOptions(args, ORRELUX_DEFAULT_BUNDLE);
    if (options.help) {
      std::cout << usage << "\nParameters (as the bundle describes them):\n";
      // The inner try keeps help useful when the bundle cannot be loaded: the usage text is
      // already out, the reason replaces the parameter list, and the status is still 0.
      try {
        std::cout << rendertool::parameterHelp(options.bundle);
      } catch (const std::exception& error) {
        std::cout << "  (not available: " << error.what() << ")\n";
      }
      return 0;
    }
    // Progress goes to stderr and the "wrote" lines to stdout, so redirecting stdout keeps the
    // redrawn line out of it. If stderr is not a terminal, the progress line is disabled, and its
    // control codes stay out of log files.
    rendertool::Progress progress(std::cerr, isatty(STDERR_FILENO) == 1);
    rendertool::renderFrames(options, std::cout, progress);
    // Handlers are tried in order, so the specific one stands first; behind std::exception, a
    // usage error derived from it would end with 1 instead of 2.
    return 0;
  } catch (const rendertool::UsageError& error) {
    std::cerr << "orrelux-render: " << error.what() << "\n";
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "orrelux-render: " << error.what() << "\n";
    return 1;
  }
}

}  // namespace

// Skips argv[0], the program name, so parseOptions sees only what the user typed.
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
