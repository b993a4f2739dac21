/*
 * Takes one filter instance from loading to written files. The bundle is loaded and described, the
 * instance is created, parameters are applied, the clips get their images, and then each shot is
 * rendered, copied out of the host's image and saved. Parameters come before the images because
 * the encoding they select decides how a background is converted. Source and output images are set
 * up once and shared by all shots. Host images run bottom row first, so the copies in and out flip
 * the rows.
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
#include <vector>

namespace rendertool {

namespace {

constexpr const char* context = kOfxImageEffectContextFilter;

void expectOk(OfxStatus status, const std::string& what) {
  if (status != kOfxStatOK) throw ToolError("the plug-in refused to " + what + ": " + statusName(status));
}

// The bundle loaded, described as a filter, with one instance built from
// that description (not yet created).
struct LoadedBundle {
  std::unique_ptr<testhost::Host> host;
  testhost::Instance* instance = nullptr;

  // Each step must succeed before the next one, and a refusal is reported as a ToolError naming
  // the step. The instance is a plain pointer to what the host handed back, so it may not be used
  // after the host is gone.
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

// Wraps names into lines for an error message. With 80 characters on the line, a name of 9 starts
// a new one (89 > 88), while a name of 8 still fits. The first name goes on the line whatever its
// length.
std::string nameList(const std::vector<ParamInfo>& params) {
  std::string list;
  std::string line;
  for (const ParamInfo& param : params) {
    if (!line.empty() && line.size() + param.name.size() > 88) {
      list += line + "\n";
      line.clear();
    }
    line += " " + param.name;
  }
  return list + line;
}

// Returns a reference into params, so the list must outlive its use.
const ParamInfo& findParam(const std::vector<ParamInfo>& params, const std::string& name) {
  const auto found = std::find_if(params.begin(), params.end(), [&](const ParamInfo& p) { return p.name == name; });
  if (found == params.end())
    throw UsageError("unknown parameter \"" + name + "\"; the parameters are:\n" + nameList(params) +
                     "\n(--help shows what each accepts)");
  return *found;
}

// Turns a rejected value into a UsageError. Values from --set keep the parser's message as it is;
// others are prefixed with the option they came from, such as "--preset: ".
std::vector<double> parseFor(const ParamInfo& param, const std::string& text, const std::string& origin) {
  try {
    return parseValue(param, text);
  } catch (const std::invalid_argument& error) {
    throw UsageError(origin == "--set" ? error.what() : origin + ": " + error.what());
  }
}

// Parameter values arrive as doubles, even for a choice, so the index is rounded rather than cut
// off.
int integerValue(const testhost::Instance& fx, const char* name, double time) {
  return static_cast<int>(std::lround(fx.value(name, time).at(0)));
}

struct Shot {
  double time;
  std::string file;
  std::string label;
};

// One shot without a frame range, otherwise one per frame with both ends included: frames 5 to 8
// make 4 shots, and frame 6 is labelled "2 of 4". renderFrames takes the first element, so the
// range must not be empty.
std::vector<Shot> shots(const Options& options) {
  if (!options.frames) return {{options.time, options.out, "rendering " + options.out}};
  std::vector<Shot> list;
  const long count = options.frames->last - options.frames->first + 1;
  for (long frame = options.frames->first; frame <= options.frames->last; ++frame) {
    const std::string file = frameFileName(options.out, frame);
    list.push_back({double(frame), file,
                    "frame " + std::to_string(frame) + " (" + std::to_string(frame - options.frames->first + 1) +
                        " of " + std::to_string(count) + ") to " + file});
  }
  return list;
}

// Host images have their first row at the bottom; files have it at the top.
RgbaImage fromHost(const testhost::Image& hostImage, bool premultiplied) {
  // The bounds need not start at zero, so b.x1 and b.y1 are added to each position. In an image
  // 720 high, host row 0 lands in file row 719.
  const OfxRectI& b = hostImage.layout().bounds;
  RgbaImage image;
  image.width = b.x2 - b.x1;
  image.height = b.y2 - b.y1;
  image.premultiplied = premultiplied;
  image.pixels.resize(std::size_t(image.width) * std::size_t(image.height) * 4);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      std::copy_n(hostImage.pixel(b.x1 + x, b.y1 + y), 4, image.at(x, image.height - 1 - y));
  return image;
}

// Addresses host pixels from (0, 0), which fits the source bounds renderFrames sets. The host
// image must be at least as large as the file image.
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
    fx.setValue("preset", parseFor(findParam(params, "preset"), *options.preset, "--preset"));
    bundle.host->setTime(time);
    // Sends the plug-in the button press as a user edit. The preset value and the host time must
    // be set by then, and the command line's own values come later so that they override the
    // preset's.
    expectOk(fx.instanceChanged("applyPreset", kOfxChangeUserEdited, time).status, "apply preset " + *options.preset);
  }
  for (const Assignment& assignment : options.assignments)
    fx.setValue(assignment.name, parseFor(findParam(params, assignment.name), assignment.value, assignment.origin));
}

Background readBackground(const Options& options, int encoding) {
  // Without an explicit size the file's own dimensions are used; with one, a mismatch is an error,
  // as nothing here rescales.
  Background background = readPng(*options.background, encoding);
  const RgbaImage& image = background.image;
  if (options.sizeGiven && (image.width != options.width || image.height != options.height))
    throw UsageError("--background " + *options.background + " is " + std::to_string(image.width) + "x" +
                     std::to_string(image.height) + ", --size asks for " + std::to_string(options.width) + "x" +
                     std::to_string(options.height));
  return background;
}

}  // namespace

void renderFrames(const Options& options, std::ostream& log, Progress& progress) {
  LoadedBundle bundle(options.bundle);
  testhost::Instance& fx = *bundle.instance;
  const std::vector<Shot> list = shots(options);
  const double firstTime = list.front().time;

  // Set on the instance and the source clip before create, so the plug-in can already see the
  // frame rate there.
  fx.props().setDouble(kOfxImageEffectPropFrameRate, options.fps);
  fx.clip(kOfxImageEffectSimpleSourceClipName).props().setDouble(kOfxImageEffectPropFrameRate, options.fps);
  expectOk(fx.create(), "create an instance");

  const std::vector<ParamInfo> params = settableParams(fx.params());
  applyParameters(bundle, params, options, firstTime);
  // Read back from the instance, so it counts however it was set. The value at the first shot's
  // time serves for the background and all shots.
  const int encoding = integerValue(fx, "encoding", firstTime);
  checkEncoding(encoding);
  if (integerValue(fx, "output", firstTime) == 1 && options.background)
    throw UsageError("--background needs --output composite: a layer has no background");

  int width = options.width;
  int height = options.height;
  testhost::ImageLayout source;
  std::optional<Background> background;
  if (options.background) {
    background = readBackground(options, encoding);
    width = background->image.width;
    height = background->image.height;
    // A file without alpha is declared opaque, like the black fill used when there is no
    // background.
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
  testhost::ImageLayout output = source;
  // The plug-in's answer decides how the output image is labelled, and later whether writePng has
  // to divide colour by alpha.
  output.premultiplication = preferences.outArgs.getString(kOfxImageEffectPropPreMultiplication);
  const testhost::Image& outputImage = fx.clip(kOfxImageEffectOutputClipName).setImage(output);
  const bool premultiplied = output.premultiplication == kOfxImagePreMultiplied;

  const std::string encodingName = findParam(params, "encoding").options.at(std::size_t(encoding));
  // The abort query doubles as the progress clock: each time it is asked, the line may be redrawn.
  // Returning false lets the render go on.
  fx.setAbort([&progress](unsigned) {
    progress.tick();
    return false;
  });
  for (const Shot& shot : list) {
    progress.start(shot.label);
    bundle.host->setTime(shot.time);
    const OfxStatus status = fx.render(shot.time, {0, 0, width, height}).status;
    // Comes before the status check, so an error message does not land on the progress line.
    progress.finish();
    // The call log would otherwise grow with every frame of a long sequence.
    bundle.host->session().clearCalls();
    expectOk(status, "render " + (options.frames ? "frame " + formatNumber(shot.time) : "the image"));

    // The next render reuses outputImage, so each shot is copied and written before the loop goes
    // on.
    const RgbaImage image = fromHost(outputImage, premultiplied);
    if (options.format == FileFormat::Png)
      writePng(shot.file, image, encoding);
    else
      writeExr(shot.file, image);
    log << "wrote " << shot.file << " (" << width << "x" << height << ", " << encodingName << " timeline"
        << (options.format == FileFormat::Png ? ", PNG: " + displayRule(encoding) : std::string()) << ")\n";
  }
}

std::string parameterHelp(const std::string& bundle) {
  LoadedBundle loaded(bundle);
  std::string text;
  for (const ParamInfo& param : settableParams(loaded.instance->params())) {
    std::string line = "  " + param.name;
    // Pads the name to column 24, but keeps at least one space: a line of 10 characters grows to
    // 24, one of 32 to 33.
    line.resize(std::max<std::size_t>(line.size() + 1, 24), ' ');
    text += line + allowedValues(param) + "; default " + formatValue(param, param.defaults) + "\n";
  }
  return text;
}

}  // namespace rendertool
