// The OpenFX face of Orrelux: the two exports, the plug-in record, the main
// entry with its action dispatch, the description of the effect and its
// parameters, the instance records, parameter read-back and presets.
//
// Every failure inside a handler travels as an exception up to `entry`, which
// turns it into the OpenFX status the host sees; nothing escapes into the host.
// Property and type names handed to the host are string literals, because a
// host may keep those pointers for as long as the binary stays loaded.

#include "plugin/OfxApi.h"
#include "scene/Controls.h"
#include "scene/Presets.h"
#include "scene/Settings.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

constexpr const char* productName = "Orrelux";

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
  check(prop->propSetPointer(props, kOfxPropInstanceData, 0, r.get()));
  r.release();
}

void destroyInstance(OfxImageEffectHandle effect) {
  // The effect stops naming the record before the record goes, so no call on
  // the effect meets freed memory once the clear has succeeded; the record is
  // freed on every path, also when the host refuses the clear.
  const std::unique_ptr<Instance> r(&instance(effect));
  OfxPropertySetHandle props = nullptr;
  check(fx->getPropertySet(effect, &props));
  check(prop->propSetPointer(props, kOfxPropInstanceData, 0, nullptr));
}

void writePreset(const Instance& r, const planets::Settings& p) {
  for (const planets::Control& c : planets::controls()) {
    if (!material(c.group) || std::string_view(c.name) == "preset") continue;
    OfxParamHandle h = r.params.at(c.name);
    if (c.options.empty()) {
      check(param->paramDeleteAllKeys(h));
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
    check(param->paramDeleteAllKeys(h));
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
// The small actions.

OfxStatus isIdentity(const Instance& r, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs) {
  const planets::Settings s = settings(r, timeArg(inArgs));
  if (s.opacity == 0 && s.output == 0) {
    str(outArgs, kOfxPropName, "Source", 0);
    real(outArgs, kOfxPropTime, timeArg(inArgs), 0);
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

OfxStatus load() {
  prop = static_cast<const OfxPropertySuiteV1*>(host->fetchSuite(host->host, kOfxPropertySuite, 1));
  param = static_cast<const OfxParameterSuiteV1*>(host->fetchSuite(host->host, kOfxParameterSuite, 1));
  fx = static_cast<const OfxImageEffectSuiteV1*>(host->fetchSuite(host->host, kOfxImageEffectSuite, 1));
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
  } else if (action == kOfxImageEffectActionIsIdentity) {
    return isIdentity(instance(handle), inArgs, outArgs);
  } else if (action == kOfxImageEffectActionGetRegionOfDefinition) {
    regionOfDefinition(instance(handle), inArgs, outArgs);
  } else if (action == kOfxImageEffectActionGetRegionsOfInterest) {
    regionsOfInterest(instance(handle), inArgs, outArgs);
  } else if (action == kOfxImageEffectActionGetClipPreferences) {
    clipPreferences(instance(handle), outArgs);
  } else if (action == kOfxActionUnload || action == kOfxActionSyncPrivateData ||
             action == kOfxImageEffectActionBeginSequenceRender ||
             action == kOfxImageEffectActionEndSequenceRender) {
    // Nothing to do; unload leaves the suites for the next load to replace.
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
