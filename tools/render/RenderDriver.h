#pragma once

// The render driver: loads the bundle through the test host, sets up one
// filter instance as a host would (source image, parameters, preset), sends
// it a render action per frame and writes each output image to a file.

#include "tools/render/Options.h"
#include "tools/render/Progress.h"

#include <ostream>
#include <stdexcept>
#include <string>

namespace rendertool {

// A failure of the bundle or of a file, as opposed to a bad command line.
struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Renders every frame the options ask for and writes it, telling `log` what
// was written. Throws UsageError for a parameter name or value the bundle
// does not accept, ToolError for anything the bundle refuses (naming the
// OpenFX status) and std::runtime_error for a file that cannot be read or
// written.
void renderFrames(const Options& options, std::ostream& log, Progress& progress);

// Every parameter the command line can set, as the bundle describes it: its
// name, what it accepts and its default, one a line. Throws ToolError when
// the bundle cannot be loaded or described.
std::string parameterHelp(const std::string& bundle);

}  // namespace rendertool
