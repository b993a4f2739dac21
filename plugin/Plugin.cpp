// The OpenFX face of Orrelux: the two exports, the plug-in record, the main
// entry with its action dispatch, the description of the effect and its
// parameters, the instance records, parameter read-back and presets, the
// clip image leases and the render action.
//
// Every failure inside a handler travels as an exception up to `entry`, which
// turns it into the OpenFX status the host sees; nothing escapes into the host.
// Property and type names handed to the host are string literals, because a
// host may keep those pointers for as long as the binary stays loaded.

#include "plugin/ColorEncoding.h"
#include "plugin/OfxApi.h"
#include "render/PreparedGrids.h"
#include "render/Renderer.h"
#include "scene/Controls.h"
#include "scene/Presets.h"
#include "scene/Settings.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* productName = "Orrelux";

// Gives back what std::malloc handed out.
struct FreeMemory {
  void operator()(void* memory) const { std::free(memory); }
};

// Thrown with the status that `entry` answers.
struct Status {
  std::int32_t code;
};

// Thrown when the host asks a render to stop; answered as success.
struct Cancelled {};

// Written only by setHost and the load action.
OfxHost* host = nullptr;
const OfxPropertySuiteV1* prop = nullptr;
const OfxParameterSuiteV1* param = nullptr;
const OfxImageEffectSuiteV1* fx = nullptr;
// Optional: null when the host has no usable progress suite.
const OfxProgressSuiteV1* progressSuite = nullptr;

// ---------------------------------------------------------------------------
// Suite-call wrappers: a result other than OK becomes a thrown Status.

void check(OfxStatus status) {
  if (status != kOfxStatOK) throw Status{status};
}

void str(OfxPropertySetHandle set, const char* name, const char* value, int index) {
  check(prop->propSetString(set, name, index, value));
}

void real(OfxPropertySetHandle set, const char* name, double value, int index) {
  check(prop->propSetDouble(set, name, index, value));
}

void num(OfxPropertySetHandle set, const char* name, int value) {
  check(prop->propSetInt(set, name, 0, value));
}

OfxPropertySetHandle clipProps(OfxImageClipHandle clip) {
  OfxPropertySetHandle set = nullptr;
  check(fx->clipGetPropertySet(clip, &set));
  return set;
}

// A string property copied at once (the host's text lives only until the next
// call into it), or the fallback when the host has none.
std::string text(OfxPropertySetHandle set, const char* name, const char* fallback) {
  char* value = nullptr;
  if (prop->propGetString(set, name, 0, &value) != kOfxStatOK || value == nullptr) return fallback;
  return value;
}

// The action's time; times beyond a billion frames are refused rather than
// rendered imprecisely.
double timeArg(OfxPropertySetHandle inArgs) {
  double time = 0;
  check(prop->propGetDouble(inArgs, kOfxPropTime, 0, &time));
  if (!std::isfinite(time) || std::fabs(time) > 1e9) throw Status{kOfxStatErrValue};
  return time;
}

// ---------------------------------------------------------------------------
// Describe: the effect's own properties.

// A host that does not know one of these optional properties still gets the
// rest of the description.
void optional(OfxStatus status) {
  if (status != kOfxStatOK && status != kOfxStatErrUnknown && status != kOfxStatErrUnsupported) {
    throw Status{status};
  }
}

void describe(OfxImageEffectHandle descriptor) {
  OfxPropertySetHandle p = nullptr;
  check(fx->getPropertySet(descriptor, &p));
  str(p, kOfxPropLabel, productName, 0);
  str(p, kOfxPropShortLabel, productName, 0);
  str(p, kOfxPropLongLabel, productName, 0);
  str(p, kOfxImageEffectPluginPropGrouping, "Quorvane", 0);
  optional(prop->propSetString(p, kOfxPropPluginDescription, 0,
                               "Procedural planets, rings and atmospheres. Orrelux 1.0. CPU renderer; "
                               "explicit timeline color encoding."));
  str(p, kOfxImageEffectPropSupportedContexts, kOfxImageEffectContextFilter, 0);
  str(p, kOfxImageEffectPropSupportedContexts, kOfxImageEffectContextGeneral, 1);
  str(p, kOfxImageEffectPropSupportedPixelDepths, kOfxBitDepthFloat, 0);
  str(p, kOfxImageEffectPluginRenderThreadSafety, kOfxImageEffectRenderFullySafe, 0);
  num(p, kOfxImageEffectPluginPropHostFrameThreading, 0);
  num(p, kOfxImageEffectPropSupportsTiles, 0);
  num(p, kOfxImageEffectPropSupportsMultiResolution, 1);
  num(p, kOfxImageEffectPropSupportsMultipleClipDepths, 0);
  num(p, kOfxImageEffectPropSupportsMultipleClipPARs, 0);
  num(p, kOfxImageEffectPropTemporalClipAccess, 0);
  str(p, kOfxImageEffectPropClipPreferencesSlaveParam, "output", 0);
  // The version the user sees, kept apart from the plug-in record's 0.17.
  const int version[3] = {1, 0, 0};
  optional(prop->propSetIntN(p, kOfxPropVersion, 3, version));
  optional(prop->propSetString(p, kOfxPropVersionLabel, 0, "1.0"));
}

// ---------------------------------------------------------------------------
// Describe in context: clips, groups, parameters, the preset button, the page.

struct Group {
  const char* name;
  const char* label;
};

// The groups in page order.
constexpr Group groups[] = {
    {"world", "Planet preset"},
    {"placement", "Position and orientation"},
    {"motion", "Animation"},
    {"moons", "Moons"},
    {"moon1", "Moon 1"},
    {"moon2", "Moon 2"},
    {"moon3", "Moon 3"},
    {"palette", "Planet material color"},
    {"surface", "Surface and composition"},
    {"gas", "Gas bands and storms"},
    {"air", "Clouds and atmosphere"},
    {"night", "Emission and night lights"},
    {"rings", "Rings"},
    {"light", "Lighting"},
    {"finish", "Rendered color"},
    {"composite", "Scene and compositing"},
    {"processing", "Processing and color"},
};

// The name a group is declared under. Every parameter of a set needs a name of
// its own, and the group "rings" would clash with the choice "rings", so the
// host knows that group as "ringSystem"; the tables keep "rings".
const char* declaredGroup(const char* group) {
  return std::string_view(group) == "rings" ? "ringSystem" : group;
}

void defineClip(OfxImageEffectHandle descriptor, const char* name, const char* secondComponents,
                bool mask) {
  OfxPropertySetHandle clip = nullptr;
  check(fx->clipDefine(descriptor, name, &clip));
  str(clip, kOfxImageEffectPropSupportedComponents, kOfxImageComponentRGBA, 0);
  str(clip, kOfxImageEffectPropSupportedComponents, secondComponents, 1);
  num(clip, kOfxImageClipPropOptional, mask ? 1 : 0);
  num(clip, kOfxImageEffectPropTemporalClipAccess, 0);
  str(clip, kOfxImageClipPropFieldExtraction, kOfxImageFieldBoth, 0);
  if (mask) num(clip, kOfxImageClipPropIsMask, 1);
}

OfxPropertySetHandle define(OfxParamSetHandle set, const char* type, const char* name) {
  OfxPropertySetHandle props = nullptr;
  check(param->paramDefine(set, type, name, &props));
  return props;
}

void context(OfxImageEffectHandle descriptor, OfxPropertySetHandle inArgs) {
  const bool general = text(inArgs, kOfxImageEffectPropContext, "") == kOfxImageEffectContextGeneral;
  defineClip(descriptor, "Source", kOfxImageComponentRGB, false);
  defineClip(descriptor, "Output", kOfxImageComponentRGB, false);
  if (general) defineClip(descriptor, "Mask", kOfxImageComponentAlpha, true);

  OfxParamSetHandle set = nullptr;
  check(fx->getParamSet(descriptor, &set));

  // Groups first, so that every parameter's parent already exists.
  for (const Group& group : groups) {
    OfxPropertySetHandle p = define(set, kOfxParamTypeGroup, declaredGroup(group.name));
    str(p, kOfxPropLabel, group.label, 0);
    num(p, kOfxParamPropGroupOpen, std::string_view(group.name) == "world" ? 1 : 0);
  }

  const planets::Settings defaults;
  for (const planets::Control& c : planets::controls()) {
    const double value = defaults.*c.member;
    if (c.options.empty()) {
      OfxPropertySetHandle p = define(set, kOfxParamTypeDouble, c.name);
      str(p, kOfxPropLabel, c.label, 0);
      str(p, kOfxParamPropParent, declaredGroup(c.group), 0);
      str(p, kOfxParamPropHint, c.hint, 0);
      num(p, kOfxParamPropAnimates, 1);
      real(p, kOfxParamPropDefault, value, 0);
      real(p, kOfxParamPropMin, c.min, 0);
      real(p, kOfxParamPropMax, c.max, 0);
      real(p, kOfxParamPropDisplayMin, c.min, 0);
      real(p, kOfxParamPropDisplayMax, c.max, 0);
    } else {
      OfxPropertySetHandle p = define(set, kOfxParamTypeChoice, c.name);
      str(p, kOfxPropLabel, c.label, 0);
      str(p, kOfxParamPropParent, declaredGroup(c.group), 0);
      str(p, kOfxParamPropHint, c.hint, 0);
      num(p, kOfxParamPropDefault, static_cast<int>(value));
      num(p, kOfxParamPropAnimates, 0);
      for (std::size_t i = 0; i < c.options.size(); ++i) {
        str(p, kOfxParamPropChoiceOption, c.options[i].c_str(), static_cast<int>(i));
      }
    }
  }

  for (const planets::ColorControl& c : planets::colors()) {
    const double* rgb = defaults.*c.member;
    OfxPropertySetHandle p = define(set, kOfxParamTypeRGB, c.name);
    str(p, kOfxPropLabel, c.label, 0);
    str(p, kOfxParamPropParent, declaredGroup(c.group), 0);
    str(p, kOfxParamPropHint, "Linear Rec.709 reflectance / tint, independent of timeline encoding.", 0);
    for (int i = 0; i < 3; ++i) real(p, kOfxParamPropDefault, rgb[i], i);
    for (int i = 0; i < 3; ++i) {
      real(p, kOfxParamPropMin, 0, i);
      real(p, kOfxParamPropMax, 1, i);
    }
  }

  OfxPropertySetHandle button = define(set, kOfxParamTypePushButton, "applyPreset");
  str(button, kOfxPropLabel, "Apply planet preset", 0);
  str(button, kOfxParamPropParent, "world", 0);
  str(button, kOfxParamPropHint,
      "Resets material and ring controls, including their animation. Preserves framing, lighting, "
      "rendered-color controls, scene, output, and quality.",
      0);

  // The page lays out the groups; the parameters sit inside them.
  OfxPropertySetHandle page = define(set, kOfxParamTypePage, "controls");
  str(page, kOfxPropLabel, productName, 0);
  for (std::size_t i = 0; i < std::size(groups); ++i) {
    str(page, kOfxParamPropPageChild, declaredGroup(groups[i].name), static_cast<int>(i));
  }
}

// ---------------------------------------------------------------------------
// Instances: the handles every later action needs, found once at creation.

// Instances with a record attached. When the last one goes, the grids kept
// for the next render of a frame are released, so that their memory does
// not stay in the host while nothing can render.
std::atomic<int> liveInstances{0};

struct Instance {
  OfxImageEffectHandle effect = nullptr;
  OfxParamSetHandle paramSet = nullptr;
  std::map<std::string, OfxImageClipHandle> clips;
  std::map<std::string, OfxParamHandle> params;
};

Instance& instance(OfxImageEffectHandle effect) {
  OfxPropertySetHandle props = nullptr;
  check(fx->getPropertySet(effect, &props));
  void* data = nullptr;
  check(prop->propGetPointer(props, kOfxPropInstanceData, 0, &data));
  if (data == nullptr) throw Status{kOfxStatErrBadHandle};
  return *static_cast<Instance*>(data);
}

bool connected(const Instance& r, const std::string& clip) {
  const auto found = r.clips.find(clip);
  if (found == r.clips.end()) return false;
  int value = 0;
  prop->propGetInt(clipProps(found->second), kOfxImageClipPropConnected, 0, &value);
  return value != 0;
}

// Every parameter at one time. Nothing is clamped or validated here: the
// renderer checks the whole set.
planets::Settings settings(const Instance& r, double time) {
  planets::Settings s;
  for (const planets::Control& c : planets::controls()) {
    OfxParamHandle h = r.params.at(c.name);
    if (c.options.empty()) {
      check(param->paramGetValueAtTime(h, time, &(s.*c.member)));
    } else {
      int index = 0;
      check(param->paramGetValueAtTime(h, time, &index));
      s.*c.member = index;
    }
  }
  for (const planets::ColorControl& c : planets::colors()) {
    double* rgb = s.*c.member;
    check(param->paramGetValueAtTime(r.params.at(c.name), time, &rgb[0], &rgb[1], &rgb[2]));
  }
  return s;
}

// The groups whose parameters a preset replaces.
bool material(std::string_view group) {
  for (std::string_view g : {"palette", "world", "surface", "gas", "air", "night", "rings"}) {
    if (group == g) return true;
  }
  return false;
}

void createInstance(OfxImageEffectHandle effect) {
  auto r = std::make_unique<Instance>();
  r->effect = effect;
  check(fx->getParamSet(effect, &r->paramSet));
  for (const planets::Control& c : planets::controls()) {
    check(param->paramGetHandle(r->paramSet, c.name, &r->params[c.name], nullptr));
  }
  for (const planets::ColorControl& c : planets::colors()) {
    check(param->paramGetHandle(r->paramSet, c.name, &r->params[c.name], nullptr));
  }
  check(fx->clipGetHandle(effect, "Source", &r->clips["Source"], nullptr));
  check(fx->clipGetHandle(effect, "Output", &r->clips["Output"], nullptr));
  // The mask clip exists only in the general context.
  OfxImageClipHandle mask = nullptr;
  if (fx->clipGetHandle(effect, "Mask", &mask, nullptr) == kOfxStatOK) r->clips["Mask"] = mask;
  OfxPropertySetHandle props = nullptr;
  check(fx->getPropertySet(effect, &props));
  // A second create on a live instance is refused: replacing the record would
  // free it under renders that may still be using it on other threads.
  void* existing = nullptr;
  check(prop->propGetPointer(props, kOfxPropInstanceData, 0, &existing));
  if (existing != nullptr) throw Status{kOfxStatErrExists};
  check(prop->propSetPointer(props, kOfxPropInstanceData, 0, r.get()));
  r.release();
  ++liveInstances;
}

void destroyInstance(OfxImageEffectHandle effect) {
  // The record goes only once the effect has stopped naming it: when the host
  // refuses the clear, a kept record is a small leak where a freed one would
  // leave the effect pointing at freed memory.
  Instance* r = &instance(effect);
  OfxPropertySetHandle props = nullptr;
  check(fx->getPropertySet(effect, &props));
  check(prop->propSetPointer(props, kOfxPropInstanceData, 0, nullptr));
  delete r;
  if (--liveInstances == 0) planets::releasePreparedGrids();
}

// A host that cannot animate has no keys to delete, so its refusal of the
// deletion leaves the parameter as a preset wants it.
void deleteAllKeys(OfxParamHandle h) {
  const OfxStatus status = param->paramDeleteAllKeys(h);
  if (status != kOfxStatErrMissingHostFeature && status != kOfxStatErrUnsupported) check(status);
}

void writePreset(const Instance& r, const planets::Settings& p) {
  for (const planets::Control& c : planets::controls()) {
    if (!material(c.group) || std::string_view(c.name) == "preset") continue;
    OfxParamHandle h = r.params.at(c.name);
    if (c.options.empty()) {
      deleteAllKeys(h);
      check(param->paramSetValue(h, p.*c.member));
    } else {
      // A choice keeps its keys: deleting them would silently drop a user's
      // animated switch.
      check(param->paramSetValue(h, static_cast<int>(p.*c.member)));
    }
  }
  for (const planets::ColorControl& c : planets::colors()) {
    if (!material(c.group)) continue;
    OfxParamHandle h = r.params.at(c.name);
    const double* rgb = p.*c.member;
    deleteAllKeys(h);
    check(param->paramSetValue(h, rgb[0], rgb[1], rgb[2]));
  }
}

// A user press of "applyPreset" writes the chosen preset as one undoable edit.
void changed(const Instance& r, OfxPropertySetHandle inArgs) {
  if (text(inArgs, kOfxPropChangeReason, "") != kOfxChangeUserEdited) return;
  if (text(inArgs, kOfxPropName, "") != "applyPreset") return;
  int index = 0;
  check(param->paramGetValue(r.params.at("preset"), &index));
  const planets::Settings p = planets::preset(index);
  check(param->paramEditBegin(r.paramSet, "Apply planet preset"));
  try {
    writePreset(r, p);
  } catch (...) {
    // The block is closed on every path; values written so far stay written.
    param->paramEditEnd(r.paramSet);
    throw;
  }
  check(param->paramEditEnd(r.paramSet));
}

// ---------------------------------------------------------------------------
// Clip image leases: one fetched image, validated once, given back once.

// The most pixels a window, an image side or an image area may hold.
constexpr std::int64_t maxPixels = std::int64_t{1} << 24;

class Lease {
 public:
  // Fetches the clip's whole image at the time and validates it; on any
  // failure the image is given back before the exception leaves.
  Lease(OfxImageClipHandle clip, double time, bool allowAlpha) {
    check(fx->clipGetImage(clip, time, nullptr, &image));
    if (image == nullptr) throw Status{kOfxStatErrBadHandle};
    try {
      validate(clip, allowAlpha);
    } catch (...) {
      fx->clipReleaseImage(image);
      image = nullptr;
      throw;
    }
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease() {
    if (image != nullptr) fx->clipReleaseImage(image);
  }

  // The first byte of pixel (x, y), which lies inside the bounds. Offsets are
  // 64-bit: a long stride passes 2^31 bytes within a few rows.
  unsigned char* at(int x, int y) const {
    const std::int64_t offset = (std::int64_t{y} - bounds.y1) * rowBytes +
                                (std::int64_t{x} - bounds.x1) * components * std::int64_t{sizeof(float)};
    return static_cast<unsigned char*>(data) + offset;
  }

  bool contains(int x, int y) const {
    return bounds.x1 <= x && x < bounds.x2 && bounds.y1 <= y && y < bounds.y2;
  }

  OfxPropertySetHandle image = nullptr;
  void* data = nullptr;
  OfxRectI bounds{0, 0, 0, 0};
  int components = 0;
  int rowBytes = 0;
  bool premultiplied = false;
  bool opaque = false;
  double pixelAspect = 1;
  double renderScaleX = 1;
  double renderScaleY = 1;

 private:
  void validate(OfxImageClipHandle clip, bool allowAlpha) {
    check(prop->propGetPointer(image, kOfxImagePropData, 0, &data));
    int box[4] = {0, 0, 0, 0};
    check(prop->propGetIntN(image, kOfxImagePropBounds, 4, box));
    bounds = {box[0], box[1], box[2], box[3]};
    check(prop->propGetInt(image, kOfxImagePropRowBytes, 0, &rowBytes));

    if (text(image, kOfxImageEffectPropPixelDepth, "") != kOfxBitDepthFloat) {
      throw Status{kOfxStatErrUnsupported};
    }

    const std::string layout = text(image, kOfxImageEffectPropComponents, "");
    if (layout == kOfxImageComponentRGBA) {
      components = 4;
    } else if (layout == kOfxImageComponentRGB) {
      components = 3;
    } else if (layout == kOfxImageComponentAlpha && allowAlpha) {
      components = 1;
    }
    checkLayout();

    const OfxPropertySetHandle clipSet = clipProps(clip);
    const std::string clipPremultiplication =
        text(clipSet, kOfxImageEffectPropPreMultiplication, kOfxImageUnPreMultiplied);
    const std::string premultiplication =
        text(image, kOfxImageEffectPropPreMultiplication, clipPremultiplication.c_str());
    if (components >= 2 && premultiplication != kOfxImageOpaque &&
        premultiplication != kOfxImagePreMultiplied && premultiplication != kOfxImageUnPreMultiplied) {
      throw Status{kOfxStatErrUnsupported};
    }
    premultiplied = components == 4 && premultiplication == kOfxImagePreMultiplied;
    opaque = premultiplication == kOfxImageOpaque;

    // The image's own ratio wins over the clip's; either may be missing.
    prop->propGetDouble(clipSet, kOfxImagePropPixelAspectRatio, 0, &pixelAspect);
    prop->propGetDouble(image, kOfxImagePropPixelAspectRatio, 0, &pixelAspect);
    if (!std::isfinite(pixelAspect) || !(pixelAspect > 0) || pixelAspect > 100) {
      throw Status{kOfxStatErrValue};
    }

    double scale[2] = {1, 1};
    check(prop->propGetDoubleN(image, kOfxImageEffectPropRenderScale, 2, scale));
    renderScaleX = scale[0];
    renderScaleY = scale[1];
    for (double s : scale) {
      if (!(s > 0) || !std::isfinite(s)) throw Status{kOfxStatErrValue};
    }

    std::string field = text(image, kOfxImagePropField, "");
    if (field.empty()) field = text(clipSet, kOfxImageClipPropFieldOrder, kOfxImageFieldNone);
    if (field != kOfxImageFieldNone && field != kOfxImageFieldBoth) throw Status{kOfxStatErrUnsupported};
  }

  // Every row the bounds and stride describe must be addressable without
  // wrapping around, so no pixel address can land outside the image.
  void checkLayout() const {
    if (data == nullptr || components == 0) throw Status{kOfxStatErrValue};
    const std::int64_t width = std::int64_t{bounds.x2} - bounds.x1;
    const std::int64_t height = std::int64_t{bounds.y2} - bounds.y1;
    if (width <= 0 || height <= 0) throw Status{kOfxStatErrValue};
    if (width > maxPixels || height > maxPixels || width * height > maxPixels) throw Status{kOfxStatErrValue};
    const auto length = static_cast<std::uint64_t>(width * components) * sizeof(float);
    // Widened first: the most negative int has no 32-bit magnitude.
    const auto stride = static_cast<std::uint64_t>(std::abs(std::int64_t{rowBytes}));
    if (length > stride) throw Status{kOfxStatErrValue};

    constexpr std::uintptr_t last = std::numeric_limits<std::uintptr_t>::max();
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uint64_t span = static_cast<std::uint64_t>(height - 1) * stride;
    std::uintptr_t highest = start;
    if (rowBytes >= 0) {
      if (span > last - start) throw Status{kOfxStatErrValue};
      highest = start + span;
    } else if (span > start) {
      throw Status{kOfxStatErrValue};
    }
    if (length - 1 > last - highest) throw Status{kOfxStatErrValue};
  }
};

// ---------------------------------------------------------------------------
// Render action: the planet for the window, weighted, composited, copied.

// The host's progress bar for one render, when the host has the suite. Its
// calls only inform the host: a failing one never fails the render. A bar
// that opened is closed on every way out.
class ProgressBar {
 public:
  explicit ProgressBar(OfxImageEffectHandle effect)
      : effect(effect),
        open(progressSuite != nullptr && progressSuite->progressStart(effect, "Rendering planet") == kOfxStatOK) {}
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  ~ProgressBar() {
    if (open) progressSuite->progressEnd(effect);
  }

  // The host answers no to ask the render to stop, as an abort does.
  void update(double fraction) const {
    if (open && progressSuite->progressUpdate(effect, fraction) == kOfxStatReplyNo) throw Cancelled{};
  }

 private:
  OfxImageEffectHandle effect;
  bool open;
};

// A pixel as the compositing reads it: (0, 0, 0, 1) overwritten by the
// image's floats, a single channel filling all four places. Copied bytewise,
// so the floats keep their exact bits and the host's alignment does not matter.
planets::Pixel readPixel(const Lease& lease, int x, int y) {
  float v[4] = {0, 0, 0, 1};
  const unsigned char* p = lease.at(x, y);
  if (lease.components == 1) {
    std::memcpy(&v[0], p, sizeof(float));
    v[1] = v[2] = v[3] = v[0];
  } else {
    std::memcpy(v, p, static_cast<std::size_t>(lease.components) * sizeof(float));
  }
  return {v[0], v[1], v[2], v[3]};
}

double clamp01(double value) {
  return value < 0 ? 0 : std::min(1.0, value);
}

void doRender(const Instance& r, OfxPropertySetHandle inArgs) {
  const double time = timeArg(inArgs);
  const planets::Settings s = settings(r, time);

  double scale[2] = {1, 1};
  check(prop->propGetDoubleN(inArgs, kOfxImageEffectPropRenderScale, 2, scale));
  for (double v : scale) {
    if (!(v > 0) || !std::isfinite(v) || v > 16) throw Status{kOfxStatErrValue};
  }

  const auto cancelIfAborted = [&r] {
    if (fx->abort(r.effect) != 0) throw Cancelled{};
  };
  cancelIfAborted();

  OfxImageClipHandle sourceClip = r.clips.at("Source");
  const Lease source(sourceClip, time, false);
  const Lease output(r.clips.at("Output"), time, false);
  const bool layerOnly = s.output == 1;
  if (source.renderScaleX != scale[0] || source.renderScaleY != scale[1] || output.renderScaleX != scale[0] ||
      output.renderScaleY != scale[1] || source.pixelAspect != output.pixelAspect ||
      (layerOnly && (output.components != 4 || output.opaque))) {
    throw Status{kOfxStatErrUnsupported};
  }

  int window[4] = {0, 0, 0, 0};
  check(prop->propGetIntN(inArgs, kOfxImageEffectPropRenderWindow, 4, window));
  const int x1 = window[0], y1 = window[1], x2 = window[2], y2 = window[3];
  // Unsigned, so that a window whose ends are swapped counts as huge.
  const auto w = static_cast<std::uint64_t>(std::int64_t{x2} - x1);
  const auto h = static_cast<std::uint64_t>(std::int64_t{y2} - y1);
  constexpr auto most = static_cast<std::uint64_t>(maxPixels);
  if (w > most || h > most || w * h > most) throw Status{kOfxStatErrValue};
  if (w == 0 || h == 0) return;
  for (const Lease* lease : {&output, &source}) {
    const OfxRectI& b = lease->bounds;
    if (!(b.x1 <= x1 && x1 < b.x2 && b.y1 <= y1 && y1 < b.y2 && b.x1 < x2 && x2 <= b.x2 && b.y1 < y2 &&
          y2 <= b.y2)) {
      throw Status{kOfxStatErrUnsupported};
    }
  }

  OfxRectD rod{};
  check(fx->clipGetRegionOfDefinition(sourceClip, time, &rod));
  double frameRate = 24;
  prop->propGetDouble(clipProps(sourceClip), kOfxImageEffectPropFrameRate, 0, &frameRate);
  if (!(frameRate > 0) || !std::isfinite(frameRate)) throw Status{kOfxStatErrValue};

  planets::Frame frame;
  frame.originX = rod.x1;
  frame.originY = rod.y1;
  frame.width = rod.x2 - rod.x1;
  frame.height = rod.y2 - rod.y1;
  frame.renderScaleX = scale[0];
  frame.renderScaleY = scale[1];
  frame.pixelAspect = source.pixelAspect;
  frame.seconds = time / frameRate;

  const int width = static_cast<int>(w);
  const int height = static_cast<int>(h);
  // The render writes every pixel, so the buffer is not cleared first: its
  // pages stay untouched, and out of memory, until the rows fill them.
  const std::size_t bufferBytes = static_cast<std::size_t>(w * h) * sizeof(planets::Pixel);
  const std::unique_ptr<planets::Pixel, FreeMemory> buffer(
      static_cast<planets::Pixel*>(std::malloc(bufferBytes)));
  if (!buffer) throw std::bad_alloc();
  const ProgressBar bar(r.effect);
  planets::render(s, frame, x1, y1, width, height, buffer.get(), cancelIfAborted,
                  [&bar](double fraction) { bar.update(fraction); });

  // Leased only now, after the long part.
  std::unique_ptr<Lease> mask;
  if (connected(r, "Mask")) {
    mask = std::make_unique<Lease>(r.clips.at("Mask"), time, true);
    if (mask->renderScaleX != scale[0] || mask->renderScaleY != scale[1] ||
        mask->pixelAspect != source.pixelAspect) {
      throw Status{kOfxStatErrUnsupported};
    }
  }

  const int encoding = static_cast<int>(s.encoding);
  // A transparent planet pixel leaves the source as it is, when the source's
  // bytes mean the same in the output.
  const bool sameFormat = source.premultiplied == output.premultiplied && source.opaque == output.opaque &&
                          source.components == output.components;
  planets::Pixel* pixel = buffer.get();
  for (int y = y1; y < y2; ++y) {
    cancelIfAborted();
    for (int x = x1; x < x2; ++x, ++pixel) {
      planets::Pixel src = readPixel(source, x, y);
      if (source.opaque) src.a = 1;

      double weight = 1;
      if (s.sourceMatte != 0) {
        if (!std::isfinite(src.a)) throw Status{kOfxStatErrValue};
        const double c = clamp01(src.a);
        weight = s.sourceMatte == 1 ? c : 1 - c;
      }
      if (mask) {
        const double k = mask->contains(x, y) ? readPixel(*mask, x, y).a : 0.0;
        if (!std::isfinite(k)) throw Status{kOfxStatErrValue};
        const double c = clamp01(k);
        weight *= s.invertMask == 0 ? c : 1 - c;
      }

      if (!layerOnly) {
        if (static_cast<double>(pixel->a) * weight == 0 && sameFormat) {
          *pixel = src;
          continue;
        }
        if (!std::isfinite(src.a)) throw Status{kOfxStatErrValue};
      }
      *pixel = planets::color::composite(*pixel, src, encoding, source.premultiplied, output.premultiplied,
                                         layerOnly, weight);
    }
  }
  cancelIfAborted();

  // Nothing below can fail: the output changes all at once or not at all.
  const auto bytes = static_cast<std::size_t>(output.components) * sizeof(float);
  pixel = buffer.get();
  for (int y = y1; y < y2; ++y) {
    for (int x = x1; x < x2; ++x, ++pixel) {
      const float v[4] = {pixel->r, pixel->g, pixel->b, pixel->a};
      std::memcpy(output.at(x, y), v, bytes);
    }
  }
}

// ---------------------------------------------------------------------------
// The small actions.

OfxStatus isIdentity(const Instance& r, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs) {
  const double time = timeArg(inArgs);
  const planets::Settings s = settings(r, time);
  if (s.opacity == 0 && s.output == 0) {
    str(outArgs, kOfxPropName, "Source", 0);
    real(outArgs, kOfxPropTime, time, 0);
    return kOfxStatOK;
  }
  return kOfxStatReplyDefault;
}

void regionOfDefinition(const Instance& r, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs) {
  OfxImageClipHandle source = r.clips.at("Source");
  OfxRectD rod{};
  check(fx->clipGetRegionOfDefinition(source, timeArg(inArgs), &rod));
  const double bounds[4] = {rod.x1, rod.y1, rod.x2, rod.y2};
  check(prop->propSetDoubleN(outArgs, kOfxImageEffectPropRegionOfDefinition, 4, bounds));
}

struct Input {
  const char* clip;
  const char* regionOfInterest;
};

// The input clips in the key order of an instance's clip map.
constexpr Input inputs[] = {
    {"Mask", kOfxImageClipPropRoI_Mask},
    {"Source", kOfxImageClipPropRoI_Source},
};

// Every connected input is asked for all of it, whatever region the host names.
void regionsOfInterest(const Instance& r, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs) {
  for (const Input& input : inputs) {
    if (!connected(r, input.clip)) continue;
    const double time = timeArg(inArgs);
    OfxRectD rod{};
    check(fx->clipGetRegionOfDefinition(r.clips.at(input.clip), time, &rod));
    const double bounds[4] = {rod.x1, rod.y1, rod.x2, rod.y2};
    check(prop->propSetDoubleN(outArgs, input.regionOfInterest, 4, bounds));
  }
}

void clipPreferences(const Instance& r, OfxPropertySetHandle outArgs) {
  int output = 0;
  check(param->paramGetValue(r.params.at("output"), &output));
  OfxPropertySetHandle source = clipProps(r.clips.at("Source"));
  // A layer stands alone, so it is always unpremultiplied RGBA; over the
  // source the source's own premultiplication is kept.
  const std::string premultiplication =
      output != 0 ? kOfxImageUnPreMultiplied
                  : text(source, kOfxImageEffectPropPreMultiplication, kOfxImageUnPreMultiplied);
  str(outArgs, kOfxImageEffectPropPreMultiplication, premultiplication.c_str(), 0);
  if (output != 0) str(outArgs, kOfxImageClipPropComponents_Output, kOfxImageComponentRGBA, 0);
  str(outArgs, kOfxImageClipPropDepth_Output, kOfxBitDepthFloat, 0);
  num(outArgs, kOfxImageEffectFrameVarying, 1);
}

// ---------------------------------------------------------------------------
// Entry.

// A suite is usable only when every member the plug-in calls is there; an
// incomplete one counts as missing, so no later action calls through a null.
const OfxPropertySuiteV1* complete(const OfxPropertySuiteV1* s) {
  const bool all = s && s->propSetPointer && s->propSetString && s->propSetDouble && s->propSetInt &&
                   s->propSetDoubleN && s->propSetIntN && s->propGetPointer && s->propGetString &&
                   s->propGetDouble && s->propGetInt && s->propGetDoubleN && s->propGetIntN;
  return all ? s : nullptr;
}

const OfxParameterSuiteV1* complete(const OfxParameterSuiteV1* s) {
  const bool all = s && s->paramDefine && s->paramGetHandle && s->paramGetValue && s->paramGetValueAtTime &&
                   s->paramSetValue && s->paramDeleteAllKeys && s->paramEditBegin && s->paramEditEnd;
  return all ? s : nullptr;
}

const OfxImageEffectSuiteV1* complete(const OfxImageEffectSuiteV1* s) {
  const bool all = s && s->getPropertySet && s->getParamSet && s->clipDefine && s->clipGetHandle &&
                   s->clipGetPropertySet && s->clipGetImage && s->clipReleaseImage &&
                   s->clipGetRegionOfDefinition && s->abort;
  return all ? s : nullptr;
}

const OfxProgressSuiteV1* complete(const OfxProgressSuiteV1* s) {
  return s && s->progressStart && s->progressUpdate && s->progressEnd ? s : nullptr;
}

OfxStatus load() {
  prop = complete(static_cast<const OfxPropertySuiteV1*>(host->fetchSuite(host->host, kOfxPropertySuite, 1)));
  param =
      complete(static_cast<const OfxParameterSuiteV1*>(host->fetchSuite(host->host, kOfxParameterSuite, 1)));
  fx = complete(
      static_cast<const OfxImageEffectSuiteV1*>(host->fetchSuite(host->host, kOfxImageEffectSuite, 1)));
  // Without it renders simply report no progress.
  progressSuite =
      complete(static_cast<const OfxProgressSuiteV1*>(host->fetchSuite(host->host, kOfxProgressSuite, 1)));
  return prop && param && fx ? kOfxStatOK : kOfxStatErrMissingHostFeature;
}

OfxStatus dispatch(std::string_view action, OfxImageEffectHandle handle, OfxPropertySetHandle inArgs,
                   OfxPropertySetHandle outArgs) {
  if (action == kOfxActionLoad) {
    if (host == nullptr || host->fetchSuite == nullptr) return kOfxStatErrMissingHostFeature;
    return load();
  }
  if (prop == nullptr || param == nullptr || fx == nullptr) return kOfxStatErrMissingHostFeature;

  if (action == kOfxActionDescribe) {
    describe(handle);
  } else if (action == kOfxImageEffectActionDescribeInContext) {
    context(handle, inArgs);
  } else if (action == kOfxActionCreateInstance) {
    createInstance(handle);
  } else if (action == kOfxActionDestroyInstance) {
    destroyInstance(handle);
  } else if (action == kOfxActionInstanceChanged) {
    changed(instance(handle), inArgs);
  } else if (action == kOfxImageEffectActionRender) {
    doRender(instance(handle), inArgs);
  } else if (action == kOfxImageEffectActionIsIdentity) {
    return isIdentity(instance(handle), inArgs, outArgs);
  } else if (action == kOfxImageEffectActionGetRegionOfDefinition) {
    regionOfDefinition(instance(handle), inArgs, outArgs);
  } else if (action == kOfxImageEffectActionGetRegionsOfInterest) {
    regionsOfInterest(instance(handle), inArgs, outArgs);
  } else if (action == kOfxImageEffectActionGetClipPreferences) {
    clipPreferences(instance(handle), outArgs);
  } else if (action == kOfxActionUnload) {
    // The suites stay for the next load to replace; the kept grids go.
    planets::releasePreparedGrids();
  } else if (action == kOfxActionSyncPrivateData ||
             action == kOfxImageEffectActionBeginSequenceRender ||
             action == kOfxImageEffectActionEndSequenceRender) {
    // Nothing to do.
  } else {
    return kOfxStatReplyDefault;
  }
  return kOfxStatOK;
}

OfxStatus entry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                OfxPropertySetHandle outArgs) {
  try {
    return dispatch(action != nullptr ? std::string_view(action) : std::string_view(),
                    static_cast<OfxImageEffectHandle>(const_cast<void*>(handle)), inArgs, outArgs);
  } catch (const Cancelled&) {
    return kOfxStatOK;
  } catch (const Status& status) {
    return status.code;
  } catch (const std::bad_alloc&) {
    return kOfxStatErrMemory;
  } catch (const std::invalid_argument&) {
    return kOfxStatErrValue;
  } catch (...) {
    return kOfxStatFailed;
  }
}

void setHost(OfxHost* h) {
  host = h;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int OfxGetNumberOfPlugins() {
  return 1;
}

__attribute__((visibility("default"))) OfxPlugin* OfxGetPlugin(int nth) {
  static OfxPlugin plugin = {
      kOfxImageEffectPluginApi, 1, "com.quorvane.planets", 0, 17, setHost, entry,
  };
  return nth == 0 ? &plugin : nullptr;
}

}  // extern "C"
