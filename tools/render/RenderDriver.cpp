/*
 * Drives the plug-in through a small host to render one image or a range of frames to files, and
 * prints the help on its parameters. Both entry points start from LoadedBundle; renderFrames then
 * creates the instance, applies the preset and assignments, sets up the source and output images
 * and renders frame by frame. The order matters: the encoding is known only after the parameters
 * are applied, and the output's premultiplication only after the source clip is set. Wrong input
 * ends in UsageError, a refusal by the plug-in in ToolError, and a stop request in Interrupted.
 */
#include "tools/render/RenderDriver.h"

#include "tools/host/TestHost.h"
#include "tools/render/DisplayEncoding.h"
#include "tools/render/ExrFile.h"
#include "tools/render/ParameterText.h"
#include "tools/render/PngFiles.h"
#include "tools/render/StatusNames.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

namespace rendertool {

namespace {

constexpr const char* context = kOfxImageEffectContextFilter;

// Anything but kOfxStatOK counts as a refusal, kOfxStatReplyDefault included. `what` has to read
// on from "refused to".
void expectOk(OfxStatus status, const std::string& what) {
  if (status != kOfxStatOK) throw ToolError("the plug-in refused to " + what + ": " + statusName(status));
}

// The bundle loaded, described as a filter, with one instance built from
// that description (not yet created).
struct LoadedBundle {
  std::unique_ptr<testhost::Host> host;
  // A plain pointer to what host->instantiate returned; this struct does not delete it.
  testhost::Instance* instance = nullptr;

  // Only a failure to construct the host gets the hint about building or naming the bundle. The
  // later steps run in the order OFX requires: load, describe, describe in the context, then
  // instantiate.
  explicit LoadedBundle(const std::string& bundle) {
    try {
      host = std::make_unique<testhost::Host>(bundle);
    } catch (const std::exception& error) {
      throw ToolError(std::string("cannot load the bundle: ") + error.what() +
                      "\n  (build it with cmake --build build, or name it with --bundle PATH)");
    }
    expectOk(host->load(), "load");
    expectOk(host->describe(), "describe itself");
    expectOk(host->describeInContext(context), "describe itself as a filter");
    instance = &host->instantiate(context);
  }
};

// Any case; an unknown name is answered with the names nearest to it.
const ParamInfo& paramNamed(const std::vector<ParamInfo>& params, const std::string& name) {
  // The reference returned points into `params`, so the caller must keep that vector alive and
  // unchanged.
  if (const ParamInfo* found = findParam(params, name)) return *found;
  std::string nearest;
  for (const std::string& near : nearestNames(params, name)) nearest += (nearest.empty() ? "" : ", ") + near;
  throw UsageError("unknown parameter \"" + name + "\"; the nearest names are " + nearest +
                   " (--help lists them all)");
}

// Turns parse failures into UsageError. For an option other than --set the message is prefixed
// with that option, because the user never typed the parameter name it mentions.
std::vector<double> parseFor(const ParamInfo& param, const std::string& text, const std::string& origin) {
  try {
    return parseValue(param, text);
  } catch (const std::invalid_argument& error) {
    if (origin == "--set") throw UsageError(error.what());
    throw UsageError(origin + ": " + error.what() + (origin == "--output" ? ", or layer or composite" : ""));
  }
}

// Choice values are read from the host as doubles, so they are rounded to the nearest integer
// rather than truncated.
int integerValue(const testhost::Instance& fx, const char* name, double time) {
  return static_cast<int>(std::lround(fx.value(name, time).at(0)));
}

// Host images have their first row at the bottom; files have it at the top.
RgbaImage fromHost(const testhost::Image& hostImage, bool premultiplied) {
  // The upper bounds are exclusive, so x2 - x1 is the width with no 1 added.
  const OfxRectI& b = hostImage.layout().bounds;
  RgbaImage image;
  image.width = b.x2 - b.x1;
  image.height = b.y2 - b.y1;
  image.premultiplied = premultiplied;
  image.pixels.resize(std::size_t(image.width) * std::size_t(image.height) * 4);
  // Rows are flipped on the way: at a height of 720, host row 0 becomes file row 719. The samples
  // are copied unchanged, and `premultiplied` only records how to read them.
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      std::copy_n(hostImage.pixel(b.x1 + x, b.y1 + y), 4, image.at(x, image.height - 1 - y));
  return image;
}

// Addresses host pixels from (0, 0), so the host image's bounds must start there and match the
// size of `image`, as renderFrames arranges.
void toHost(const RgbaImage& image, testhost::Image& hostImage) {
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      std::copy_n(image.at(x, image.height - 1 - y), 4, hostImage.pixel(x, y));
}

// The preset first, as a user pressing "Apply planet preset" would, then
// every value of the command line in its order.
void applyParameters(LoadedBundle& bundle, const std::vector<ParamInfo>& params, const Options& options,
                     double time) {
  testhost::Instance& fx = *bundle.instance;
  if (options.preset) {
    fx.setValue("preset", parseFor(paramNamed(params, "preset"), *options.preset, "--preset"));
    // The host's time is set before the action, so that it agrees with the time passed to
    // instanceChanged.
    bundle.host->setTime(time);
    expectOk(fx.instanceChanged("applyPreset", kOfxChangeUserEdited, time).status, "apply preset " + *options.preset);
  }
  for (const Assignment& assignment : options.assignments) {
    const ParamInfo& param = paramNamed(params, assignment.name);
    // Uses the declared name, since the user may have typed another case. Coming after the preset,
    // these values have the last word, and a repeated name simply overwrites the earlier value.
    fx.setValue(param.name, parseFor(param, assignment.value, assignment.origin));
  }
}

Background readBackground(const Options& options, int encoding) {
  Background background = readPng(*options.background, encoding);
  const RgbaImage& image = background.image;
  // A size that was asked for must match the file exactly, as nothing here scales an image.
  // Without --size the file's own size is used.
  if (options.sizeGiven && (image.width != options.width || image.height != options.height))
    throw UsageError("--background " + *options.background + " is " + std::to_string(image.width) + "x" +
                     std::to_string(image.height) + ", --size asks for " + std::to_string(options.width) + "x" +
                     std::to_string(options.height));
  return background;
}

}  // namespace

void renderFrames(const Options& options, std::ostream& log, Progress& progress, const std::atomic<bool>& stop) {
  // A file that cannot be written is found before the first frame, not after it.
  checkOutputFolder(options.out);
  LoadedBundle bundle(options.bundle);
  testhost::Instance& fx = *bundle.instance;
  const long firstFrame = options.frames ? options.frames->first : 0;
  // Both ends of the range are rendered, so 10 to 12 gives 3 frames. Without a range there is one
  // image, at options.time.
  const long count = options.frames ? options.frames->last - firstFrame + 1 : 1;
  const auto timeOf = [&](long k) { return options.frames ? double(firstFrame + k) : options.time; };

  // Set on the instance and its source clip before create, so that the rate is already there if
  // the plug-in asks for it while being created.
  fx.props().setDouble(kOfxImageEffectPropFrameRate, options.fps);
  fx.clip(kOfxImageEffectSimpleSourceClipName).props().setDouble(kOfxImageEffectPropFrameRate, options.fps);
  expectOk(fx.create(), "create an instance");

  const std::vector<ParamInfo> params = settableParams(fx.params());
  applyParameters(bundle, params, options, timeOf(0));
  // Read once, at the first frame's time, and then used for the background, the files and the log
  // of the whole range.
  const int encoding = integerValue(fx, "encoding", timeOf(0));
  checkEncoding(encoding);
  // Output option 1 is the layer. This is checked on the value in force, so a layer chosen through
  // --set is caught as well.
  if (integerValue(fx, "output", timeOf(0)) == 1 && options.background)
    throw UsageError("--background needs --output composite: a layer has no background");

  int width = options.width;
  int height = options.height;
  testhost::ImageLayout source;
  std::optional<Background> background;
  if (options.background) {
    background = readBackground(options, encoding);
    // From here on the background's size replaces the one in the options, for the source, the
    // output and the render window alike.
    width = background->image.width;
    height = background->image.height;
    // Tells the plug-in whether to heed the source's alpha: a PNG with transparency is handed over
    // with straight alpha, one without as opaque.
    source.premultiplication = background->hasAlpha ? kOfxImageUnPreMultiplied : kOfxImageOpaque;
  } else {
    source.premultiplication = kOfxImageOpaque;
  }
  source.bounds = {0, 0, width, height};
  testhost::Image& sourceImage = fx.clip(kOfxImageEffectSimpleSourceClipName).setImage(source);
  if (background)
    toHost(background->image, sourceImage);
  else
    sourceImage.fill({0, 0, 0, 1});

  // As a host does: the plug-in says which premultiplication it delivers.
  const testhost::Reply preferences = fx.clipPreferences();
  expectOk(preferences.status, "give its clip preferences");
  // The output takes the source's bounds and differs only in the premultiplication the plug-in
  // reported.
  testhost::ImageLayout output = source;
  output.premultiplication = preferences.outArgs.getString(kOfxImageEffectPropPreMultiplication);
  // The loop reads this same image after every render, so each frame's pixels must be written to a
  // file before the next render.
  const testhost::Image& outputImage = fx.clip(kOfxImageEffectOutputClipName).setImage(output);
  const bool premultiplied = output.premultiplication == kOfxImagePreMultiplied;

  const std::string encodingName = paramNamed(params, "encoding").options.at(std::size_t(encoding));
  // The two callbacks answer in opposite senses: here true asks the plug-in to abort, while below
  // false does. Both hold references to `progress` and `stop`, which must outlive the rendering.
  fx.setAbort([&](unsigned) {
    progress.tick();
    return stop.load();
  });
  fx.setProgress([&](double fraction) {
    progress.report(fraction);
    return !stop.load();
  });
  progress.startRange(count);
  // One frame at a time, its name made when it is due: a range of any
  // length starts at once and runs in the memory of one frame.
  for (long k = 0; k < count; ++k) {
    const double time = timeOf(k);
    const std::string file = options.frames ? frameFileName(options.out, firstFrame + k) : options.out;
    // Stops between frames before any work on the next one; files already written are kept.
    if (stop) throw Interrupted("interrupted; " + file + " was not written");
    progress.startFrame(options.frames ? "frame " + std::to_string(firstFrame + k) + " (" + std::to_string(k + 1) +
                                             " of " + std::to_string(count) + ") to " + file
                                       : "rendering " + file);
    bundle.host->setTime(time);
    const OfxStatus status = fx.render(time, {0, 0, width, height}).status;
    // Ends the progress line before anything below can throw or log, so that messages start on a
    // line of their own.
    progress.finish();
    // The call log would otherwise grow with every frame of a long sequence.
    bundle.host->session().clearCalls();
    // A failure status is reported ahead of a stop request that arrived during the same render.
    expectOk(status, "render " + (options.frames ? "frame " + formatNumber(time) : "the image"));
    // An interrupted render answers success with its image unfinished.
    if (stop) throw Interrupted("interrupted; " + file + " was not written");

    const RgbaImage image = fromHost(outputImage, premultiplied);
    if (options.format == FileFormat::Png)
      writePng(file, image, encoding);
    else
      writeExr(file, image, encoding);
    log << "wrote " << file << " (" << width << "x" << height << ", " << encodingName << " timeline"
        << (options.format == FileFormat::Png ? ", PNG: " + displayRule(encoding) : std::string()) << ")\n";
  }
}

std::string parameterHelp(const std::string& bundle) {
  constexpr std::size_t column = 24;
  constexpr std::size_t lineWidth = 79;
  // Words from `line`'s end on, wrapped to the width under the column.
  const auto wrap = [&](std::string line, const std::string& paragraph) {
    std::string text;
    bool lineEmpty = true;
    std::istringstream words(paragraph);
    for (std::string word; words >> word;) {
      // A break is made only when the line already holds a word, so a word wider than the line
      // stands on its own instead of causing empty lines.
      if (!lineEmpty && line.size() + 1 + word.size() > lineWidth) {
        text += line + "\n";
        line.assign(column, ' ');
        lineEmpty = true;
      }
      line += (lineEmpty ? "" : " ") + word;
      lineEmpty = false;
    }
    return text + line + "\n";
  };
  LoadedBundle loaded(bundle);
  std::string text;
  for (const ParamInfo& param : settableParams(loaded.instance->params())) {
    std::string name = "  " + param.name;
    // Pads the name to the text column. A name that reaches or passes it still gets one space, so
    // a 30-character `name` becomes 31.
    name.resize(std::max<std::size_t>(name.size() + 1, column), ' ');
    text += wrap(name, (param.label.empty() ? "" : param.label + ": ") + allowedValues(param) + "; default " +
                           formatValue(param, param.defaults));
    // The hint often holds the unit or the scale.
    if (!param.hint.empty()) text += wrap(std::string(column, ' '), param.hint);
  }
  return text;
}

}  // namespace rendertool
