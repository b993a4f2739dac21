/*
 * Loads a plug-in binary, gives it a host record and drives it through its mainEntry. The record's
 * fetchSuite is one plain function for all hosts; it finds the calling host's session by the
 * property set handle, which the constructor registers and the destructor removes. Calls build on
 * each other: describe() makes the descriptor that describeInContext() needs, and that makes the
 * one instantiate() needs. No lock is held while plug-in code runs, because the suite functions it
 * calls take suiteMutex() themselves.
 */
#include "tools/host/TestHost.h"

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>

namespace testhost {

namespace {

// The host property set of every live host, so that fetchSuite can tell
// which host asks.
std::map<const void*, Session*>& hosts() {
  // Read and changed only with suiteMutex() held, since hosts on several threads share this map.
  static std::map<const void*, Session*> value;
  return value;
}

// Called from the plug-in through a C function pointer, so no exception may leave it. An unknown
// host or a null name gets null and no log entry, while a withheld or unknown suite gets null and
// is logged as unsupported.
const void* fetchSuite(OfxPropertySetHandle host, const char* name, int version) {
  try {
    std::lock_guard lock(suiteMutex());
    auto found = hosts().find(host);
    if (found == hosts().end() || !name) return nullptr;
    Session& session = *found->second;
    const void* suite = nullptr;
    if (session.offers(name, version)) {
      Suites& suites = session.suites();
      // Name and version must both match: the progress suite exists in two versions with different
      // tables.
      const auto is = [&](const char* suiteName, int suiteVersion) {
        return version == suiteVersion && std::strcmp(name, suiteName) == 0;
      };
      if (is(kOfxPropertySuite, 1)) suite = &suites.property;
      if (is(kOfxParameterSuite, 1)) suite = &suites.parameter;
      if (is(kOfxImageEffectSuite, 1)) suite = &suites.imageEffect;
      if (is(kOfxProgressSuite, 1)) suite = &suites.progressV1;
      if (is(kOfxProgressSuite, 2)) suite = &suites.progressV2;
    }
    Call call("fetchSuite", name);
    call.values = {double(version)};
    call.status = suite ? kOfxStatOK : kOfxStatErrUnsupported;
    session.record(std::move(call));
    // Points into the session's own tables, so it is valid only as long as the host lives, and a
    // member nulled later is seen by the plug-in too.
    return suite;
  } catch (...) {
    return nullptr;
  }
}

void declareHost(PropertySet& props) {
  props.defineString(kOfxPropName, {"orrelux.testhost"});
  props.defineString(kOfxPropLabel, {"Orrelux test host"});
  props.defineInt(kOfxImageEffectPropSupportsMultiResolution, {1});
  props.defineInt(kOfxImageEffectPropSupportsTiles, {1});
  props.defineInt(kOfxImageEffectPropTemporalClipAccess, {0});
  props.defineString(kOfxImageEffectPropSupportedComponents,
                     {kOfxImageComponentRGBA, kOfxImageComponentRGB, kOfxImageComponentAlpha});
  props.defineString(kOfxImageEffectPropSupportedContexts,
                     {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral});
  props.defineString(kOfxImageEffectPropSupportedPixelDepths, {kOfxBitDepthFloat});
  props.defineInt(kOfxImageEffectPropSupportsMultipleClipDepths, {0});
  props.defineInt(kOfxImageEffectPropSupportsMultipleClipPARs, {0});
  props.defineInt(kOfxParamHostPropMaxParameters, {-1});
  props.defineInt(kOfxParamHostPropMaxPages, {10});
}

bool endsWith(const std::string& text, const std::string& end) {
  // The size test comes first because the unsigned subtraction would wrap for a text shorter than
  // the ending.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

template <class Function>
Function symbol(void* library, const char* name) {
  // Null when the library has no such export, so callers test the result before calling it.
  return reinterpret_cast<Function>(dlsym(library, name));
}

}  // namespace

std::string Host::binaryPath(const std::string& bundle) {
  // Trailing slashes are dropped first, as they would leave an empty last component.
  // "/p/Foo.ofx.bundle/" becomes "/p/Foo.ofx.bundle/Contents/Linux-x86-64/Foo.ofx".
  std::string folder = bundle;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is the
  // entry.
  const std::string entry = folder.substr(folder.find_last_of('/') + 1);
  const std::string suffix = ".bundle";
  if (!endsWith(entry, ".ofx" + suffix))
    throw std::runtime_error(bundle + " is not a NAME.ofx.bundle folder");
  return folder + "/Contents/Linux-x86-64/" + entry.substr(0, entry.size() - suffix.size());
}

Host::Host(const std::string& path, int index) : properties_(session_) {
  const std::string binary =
      endsWith(path, ".ofx.bundle") || endsWith(path, ".ofx.bundle/") ? binaryPath(path) : path;
  // As hosts do: lazy binding and local symbols, so the plug-in must bring
  // everything it needs itself.
  library_ = dlopen(binary.c_str(), RTLD_LAZY | RTLD_LOCAL);
  // Thrown outside the try block, as there is no library to close yet.
  if (!library_) throw std::runtime_error(std::string("cannot open ") + binary + ": " + dlerror());
  try {
    const auto numberOfPlugins = symbol<OfxGetNumberOfPluginsFunction>(library_, kOfxGetNumberOfPluginsSymbol);
    const auto getPlugin = symbol<OfxGetPluginFunction>(library_, kOfxGetPluginSymbol);
    if (!numberOfPlugins || !getPlugin) throw std::runtime_error(binary + " lacks the OpenFX exports");
    declareHost(properties_);
    record_.host = properties_.handle();
    record_.fetchSuite = fetchSuite;
    {
      // Registered before any host record is handed over, so a plug-in may fetch suites from
      // within OfxSetHost or setHost. The lock ends with this block; held any longer, such a fetch
      // would deadlock on the same mutex.
      std::lock_guard lock(suiteMutex());
      hosts()[record_.host] = &session_;
    }
    if (auto setHost = symbol<OfxSetHostFunction>(library_, kOfxSetHostSymbol))
      if (setHost(&record_) != kOfxStatOK) throw std::runtime_error(binary + " refused OfxSetHost");
    if (index < 0 || index >= numberOfPlugins())
      throw std::runtime_error(binary + " has no plug-in " + std::to_string(index));
    plugin_ = getPlugin(index);
    if (!plugin_) throw std::runtime_error(binary + " gave no record for plug-in " + std::to_string(index));
    if (!plugin_->pluginApi || std::strcmp(plugin_->pluginApi, kOfxImageEffectPluginApi) != 0 ||
        plugin_->apiVersion != kOfxImageEffectPluginApiVersion)
      throw std::runtime_error(binary + " plug-in " + std::to_string(index) +
                               " is not an image effect of API 1");
    if (!plugin_->setHost || !plugin_->mainEntry)
      throw std::runtime_error(binary + " plug-in " + std::to_string(index) + " lacks setHost or mainEntry");
    plugin_->setHost(&record_);
  } catch (...) {
    {
      // The destructor does not run when a constructor throws, so the registration and the library
      // are undone here. Erasing is harmless when the failure came before the registration.
      std::lock_guard lock(suiteMutex());
      hosts().erase(record_.host);
    }
    dlclose(library_);
    throw;
  }
}

Host::~Host() {
  // The plug-in's side of every object goes before its code does, with no
  // injected refusal left to keep a record alive.
  session_.clearFaults();
  // Instances go first, then the context descriptors, then the main descriptor, all while the
  // library is loaded and the host is still registered, so suites can be fetched during the
  // teardown.
  instances_.clear();
  contexts_.clear();
  descriptor_.reset();
  {
    std::lock_guard lock(suiteMutex());
    hosts().erase(record_.host);
  }
  dlclose(library_);
}

OfxStatus Host::action(const char* name, const void* handle, PropertySet* inArgs, PropertySet* outArgs) {
  return plugin_->mainEntry(name, handle, inArgs ? inArgs->handle() : nullptr,
                            outArgs ? outArgs->handle() : nullptr);
}

OfxStatus Host::load() { return action(kOfxActionLoad, nullptr, nullptr, nullptr); }

OfxStatus Host::unload() { return action(kOfxActionUnload, nullptr, nullptr, nullptr); }

OfxStatus Host::describe() {
  // Made before the action and kept whatever status comes back, so descriptor() works even after a
  // failed describe.
  descriptor_ = std::make_unique<Effect>(session_, EffectRole::Descriptor);
  return action(kOfxActionDescribe, descriptor_->handle(), nullptr, nullptr);
}

OfxStatus Host::describeInContext(const std::string& context, const ArgsEdit& edit) {
  auto described = std::make_unique<Effect>(session_, descriptor(), context);
  PropertySet in(session_);
  in.defineString(kOfxImageEffectPropContext, {context});
  // Runs after the context is set, so a test can alter what the plug-in is told.
  if (edit) edit(in);
  const OfxStatus status = action(kOfxImageEffectActionDescribeInContext, described->handle(), &in, nullptr);
  // Stored whatever the status. Until here an earlier descriptor of the same context stays in
  // place.
  contexts_[context] = std::move(described);
  return status;
}

Effect& Host::descriptor() const {
  if (!descriptor_) throw std::out_of_range("the plug-in has not been described");
  return *descriptor_;
}

Effect& Host::contextDescriptor(const std::string& context) const {
  auto found = contexts_.find(context);
  if (found == contexts_.end()) throw std::out_of_range("the plug-in has not been described in " + context);
  return *found->second;
}

Instance& Host::instantiate(const std::string& context) {
  // A std::list never moves its elements, so references given out earlier survive further calls.
  return instances_.emplace_back(session_, plugin_->mainEntry, contextDescriptor(context));
}

}  // namespace testhost
