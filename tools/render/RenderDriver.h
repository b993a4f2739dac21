#pragma once

// The render driver: loads the bundle through the test host, sets up one
// filter instance as a host would (source image, parameters, preset), sends
// it a render action per frame and writes each output image to a file.

#include "tools/render/Options.h"
#include "tools/render/Progress.h"

#include <atomic>
#include <ostream>
#include <stdexcept>
#include <string>

namespace rendertool {

// A failure of the bundle or of a file, as opposed to a bad command line.
struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A render stopped on request; the frame it was on is not written.
struct Interrupted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Renders every frame the options ask for, one after another, and writes
// each, telling `log` what was written. Before anything else it checks that
// the output folder can be written. Throws UsageError for that folder and
// for a parameter name or value the bundle does not accept, ToolError for
// anything the bundle refuses (naming the OpenFX status),
// std::runtime_error for a file that cannot be read or written, and
// Interrupted once `stop` is set: the plug-in is asked to abort through the
// host's abort and progress answers.
void renderFrames(const Options& options, std::ostream& log, Progress& progress, const std::atomic<bool>& stop);

// Every parameter the command line can set, as the bundle describes it: its
// name, label, what it accepts and its default on one line, its hint (where
// the bundle gives a unit or scale) wrapped below. Throws ToolError when the
// bundle cannot be loaded or described.
std::string parameterHelp(const std::string& bundle);

}  // namespace rendertool
