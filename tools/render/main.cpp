// orrelux-render: renders the Orrelux planet to PNG or EXR files from the
// command line, through the built OpenFX bundle as a host would.

#include "tools/render/Options.h"
#include "tools/render/Progress.h"
#include "tools/render/RenderDriver.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

// A raw string, so line breaks and spacing reach the terminal as typed. For --help, run() prints
// it with the bundle's parameter list straight after, which is the "list below" that --set points
// to. The exit statuses promised at its end are the values run() returns, so the two have to
// change together.
const char* const usage = R"(Usage: orrelux-render --out FILE [options]

Renders the Orrelux planet through the OpenFX bundle, the way a host
application does, and writes it to FILE (.png or .exr).

Options:
  --out FILE           where to write: FILE.png (8-bit RGBA) or FILE.exr
                       (32-bit float RGBA); with --frames the frame number goes
                       before the extension in four digits at least, a sign
                       before them (planet.0001.png, planet.-0001.png). The
                       folder must exist and be writable; none is made
  --preset N           apply planet preset N, an index or a name such as
                       Jupiter, as pressing "Apply planet preset" does; --set
                       values are applied after it (--set preset=... is
                       refused: setting the choice alone applies nothing)
  --set NAME=VALUE     set any parameter (repeatable; the name in any case): a
                       number, a choice's option index (a whole number) or
                       text (or the start of exactly one option), or a colour
                       as r,g,b; see the list below
  --quality Q          sampling quality, the same as --set quality=Q
                       (0 Draft, 1 Fine, 2 Final, 3 Balanced (gas giants))
  --output MODE        composite (default: the planet over the background) or
                       layer (the planet alone, with alpha), or the start of
                       either; or, as for any choice, the option's index, text
                       or start
  --background FILE    a PNG (8 or 16 bits) to composite over (default: opaque
                       black); its size is the image size unless --size is
                       also given, which must then match
  --size WxH           image size in pixels (default 1280x720; at most
                       16777216 pixels, such as 4096x4096)
  --time T             host time in frames, from -1e9 to 1e9 (default 0)
  --fps F              frame rate of the source clip, greater than 0 (default
                       24); the time in seconds, T / F, must lie within -1e9
                       to 1e9
  --frames A-B         render frames A to B (each from -1e9 to 1e9), one file
                       each, one after another
  --bundle PATH        the Orrelux.ofx.bundle folder or the binary inside it
                       (default: the bundle built beside this tool)
  --help, -h           show this text

Colour of the files: the plug-in delivers its image in the timeline colour
encoding chosen with --set encoding=... (default "Rec.709 gamma 2.4"; for an
.exr file "Linear Rec.709").
  PNG  Rec.709 gamma 2.4 and sRGB timelines are already display encoded:
       their values are written as they are, clamped to 0..1 and quantised.
       Linear timelines (Linear Rec.709, ACEScg, Linear Rec.2020) get the
       sRGB curve; DaVinci Intermediate and ACEScct are decoded to linear
       first, then get the sRGB curve. Primaries are not converted. Alpha is
       straight. A background PNG is converted the opposite way: at 8 and at
       16 bits its values are display encoded unless a gAMA chunk gives
       another power law.
  EXR  the float values as the plug-in delivers them, in the timeline
       encoding: scene-linear Linear Rec.709 unless --set encoding=... names
       another; colour premultiplied by alpha. The chromaticities attribute
       names the encoding's primaries: Rec.709, DaVinci Wide Gamut, ACES AP1
       (ACEScct, ACEScg; ACES white point) or Rec.2020.

On a terminal, a progress line on stderr shows the fraction done as the
plug-in reports it, the time taken and an estimate of the time left, for the
frame and, with --frames, for the whole range (frame k of n). Ctrl-C stops
the render; the frame under way is not written. Exit status: 0 when every
file was written, 2 for a bad command line, parameter value or output folder,
1 when the bundle refuses something (the OpenFX status is named, such as
kOfxStatErrValue) or a file fails, 130 when interrupted.
)";

// Set by the first Ctrl-C: the render is asked to stop and its frame is not
// written. A second Ctrl-C ends the tool at once.
std::atomic<bool> interrupted{false};
// A signal can arrive while the interrupted thread is inside an atomic operation. If the atomic
// used a hidden lock, the handler could wait forever for it, so a platform where it would does not
// compile.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// Stores the flag and nothing else, since very little is allowed inside a signal handler.
// Printing, throwing and cleaning up are left to ordinary code: renderFrames reads the flag and
// throws Interrupted, which run() reports.
void onInterrupt(int) { interrupted = true; }

void catchInterrupt() {
  // The braces zero the whole struct, so fields not assigned below hold no stray values.
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  // The default action for SIGINT is restored as the handler is entered. That is what lets a
  // second Ctrl-C kill the process, in which case run() neither prints its message nor returns
  // 130.
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

// Turns every outcome into an exit status. The order of the handlers matters: Interrupted is a
// std::runtime_error, so if std::exception were caught first, Ctrl-C would give 1 instead of 130.
int run(const std::vector<std::string>& args) {
  try {
    const rendertool::Options options = rendertool::parseOptions(args, ORRELUX_DEFAULT_BUNDLE);
    if (options.help) {
      std::cout << usage
                << "\nParameters, as the bundle describes them: name, label, what it accepts and\n"
                   "its default, with the bundle's hint below (its unit or scale, if it has one).\n";
      // A bundle that cannot be loaded must not spoil --help. Without this inner try the error
      // would reach the outer handlers and the status would be 1 rather than 0.
      try {
        std::cout << rendertool::parameterHelp(options.bundle);
      } catch (const std::exception& error) {
        std::cout << "  (not available: " << error.what() << ")\n";
      }
      return 0;
    }
    // Progress goes to stderr and the log of written files to stdout, so redirecting stdout keeps
    // the two apart.
    rendertool::Progress progress(std::cerr, isatty(STDERR_FILENO) == 1);
    // Installed only now, so Ctrl-C during parsing or --help simply ends the tool. It has to
    // precede renderFrames, or an interrupt would kill the process mid-frame.
    catchInterrupt();
    rendertool::renderFrames(options, std::cout, progress, interrupted);
    return 0;
  } catch (const rendertool::Interrupted& error) {
    std::cerr << "orrelux-render: " << error.what() << "\n";
    // The shell convention for an end by signal: SIGINT is 2, so 128 + 2 = 130.
    return 128 + SIGINT;
  } catch (const rendertool::UsageError& error) {
    std::cerr << "orrelux-render: " << error.what() << "\n";
    // Reached from parseOptions, but also from renderFrames, which rejects an unusable output
    // folder or a parameter the bundle does not accept.
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "orrelux-render: " << error.what() << "\n";
    return 1;
  }
}

}  // namespace

// Skips argv[0], the program name: "orrelux-render --out a.png" has argc 3 and passes {"--out",
// "a.png"}.
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
