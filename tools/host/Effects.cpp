/*
 * Plays the host's side of an OpenFX image effect: it holds descriptors and instances, sends
 * actions to the plug-in's entry point and answers the suite calls that come back during them. A
 * context descriptor is built from a base descriptor and collects clips and parameters; an
 * instance is then built from it and has to be created before other actions make sense. Suite
 * functions turn raw handles back into objects through lookups under the shared suite lock, and
 * most of them log the call and let the session inject a failure first. Image memory blocks live
 * in one process-wide list under the same lock.
 */
#include "tools/host/Effects.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <stdexcept>

#include "tools/host/Registry.h"

namespace testhost {

namespace {

// In the regions-of-interest in-arguments; the plug-in has no need of the name.
constexpr const char* regionOfInterestProperty = "OfxImageEffectPropRegionOfInterest";

// The entries given an empty list and a true flag are those whose number of values the plug-in
// chooses, such as the supported contexts. The others start with a default, so a plug-in that
// leaves one alone still has a value to read back.
void declareDescriptor(PropertySet& props) {
  props.defineString(kOfxPropLabel, {""});
  props.defineString(kOfxPropShortLabel, {""});
  props.defineString(kOfxPropLongLabel, {""});
  props.defineString(kOfxPropPluginDescription, {""});
  props.defineInt(kOfxPropVersion, {}, true);
  props.defineString(kOfxPropVersionLabel, {""});
  props.defineString(kOfxImageEffectPluginPropGrouping, {""});
  props.defineString(kOfxImageEffectPluginRenderThreadSafety, {kOfxImageEffectRenderInstanceSafe});
  props.defineInt(kOfxImageEffectPluginPropHostFrameThreading, {1});
  props.defineString(kOfxImageEffectPropSupportedContexts, {}, true);
  props.defineString(kOfxImageEffectPropSupportedPixelDepths, {}, true);
  props.defineInt(kOfxImageEffectPropSupportsTiles, {1});
  props.defineInt(kOfxImageEffectPropSupportsMultiResolution, {1});
  props.defineInt(kOfxImageEffectPropSupportsMultipleClipDepths, {0});
  props.defineInt(kOfxImageEffectPropSupportsMultipleClipPARs, {0});
  props.defineInt(kOfxImageEffectPropTemporalClipAccess, {0});
  props.defineString(kOfxImageEffectPropClipPreferencesSlaveParam, {}, true);
}

}  // namespace

// An instance also passes through here, so it too is registered, and its handle can be found
// before the first action is sent.
Effect::Effect(Session& session, EffectRole role)
    : session_(&session), role_(role), props_(session), params_(std::make_unique<ParamSet>(session, true)) {
  declareDescriptor(props_);
  Registry<Effect>::add(this);
}

// Only the properties come over from the given descriptor. The parameter set starts anew and there
// are no clips, as the plug-in defines both again for each context.
Effect::Effect(Session& session, const Effect& descriptor, const std::string& context)
    : session_(&session),
      role_(EffectRole::ContextDescriptor),
      props_(descriptor.props_),
      params_(std::make_unique<ParamSet>(session, true)) {
  props_.defineString(kOfxImageEffectPropContext, {context});
  Registry<Effect>::add(this);
}

Effect::~Effect() { Registry<Effect>::remove(this); }

// The handle is the object's own address, so an effect must stay where it is while the plug-in may
// hold its handle.
OfxImageEffectHandle Effect::handle() const {
  return reinterpret_cast<OfxImageEffectHandle>(const_cast<Effect*>(this));
}

// The handle is looked up rather than cast, so the suite functions can answer kOfxStatErrBadHandle
// when nothing is found instead of dereferencing the pointer.
Effect* Effect::fromHandle(const void* handle) { return Registry<Effect>::find(handle); }

Clip* Effect::findClip(std::string_view name) const {
  for (const auto& clip : clips_)
    if (clip->name() == name) return clip.get();
  return nullptr;
}

Clip& Effect::clip(std::string_view name) const {
  Clip* found = findClip(name);
  if (!found) throw std::out_of_range("no clip " + std::string(name));
  return *found;
}

// Clips can be added to a context descriptor only; a base descriptor or an instance is refused as
// a bad handle. A null or empty name and a duplicate each have their own status, and the output
// pointer is written on success alone. It stays valid as more clips are added, because the vector
// holds owning pointers and not the clips themselves.
OfxStatus Effect::defineClip(const char* name, Clip*& defined) {
  if (role_ != EffectRole::ContextDescriptor) return kOfxStatErrBadHandle;
  if (!name || !*name) return kOfxStatErrValue;
  if (findClip(name)) return kOfxStatErrExists;
  clips_.push_back(std::make_unique<Clip>(*session_, name));
  defined = clips_.back().get();
  return kOfxStatOK;
}

// The assignment replaces the default properties that the base constructor declared with those the
// plug-in filled in. Parameters and clips become new objects, so the instance has handles of its
// own. No action is sent here: create() does that.
Instance::Instance(Session& session, OfxPluginEntryPoint entry, const Effect& contextDescriptor)
    : Effect(session, EffectRole::Instance), entry_(entry) {
  props_ = contextDescriptor.props();
  props_.definePointer(kOfxPropInstanceData, {nullptr});
  props_.defineDouble(kOfxImageEffectPropFrameRate, {24.0});
  params_ = std::make_unique<ParamSet>(session, contextDescriptor.params());
  for (const auto& clip : contextDescriptor.clips()) clips_.push_back(std::make_unique<Clip>(session, *clip));
}

// This body runs before the base destructor takes the effect out of the registry and before the
// members go, so the plug-in can still use its handle, clips and parameters during the destroy
// action.
Instance::~Instance() {
  if (created_) destroy();
}

// Only kOfxStatOK counts as created. After any other status the destructor sends no destroy
// action.
OfxStatus Instance::create() {
  const OfxStatus status = send(kOfxActionCreateInstance, nullptr, PropertySet(*session_), false).status;
  created_ = status == kOfxStatOK;
  return status;
}

OfxStatus Instance::destroy() {
  const OfxStatus status = send(kOfxActionDestroyInstance, nullptr, PropertySet(*session_), false).status;
  // A failed destroy that leaves instance data behind keeps the instance marked as created, so the
  // destructor tries once more. If the data pointer is already null, a second attempt is not made.
  created_ = status != kOfxStatOK && instanceData() != nullptr;
  return status;
}

// The clip object is destroyed, so pointers from findClip() and handles the plug-in kept for it no
// longer refer to anything. An unknown name changes nothing.
void Instance::removeClip(std::string_view name) {
  clips_.erase(
      std::remove_if(clips_.begin(), clips_.end(), [&](const auto& clip) { return clip->name() == name; }),
      clips_.end());
}

void Instance::setValue(std::string_view name, std::vector<double> values) {
  param(name).setValue(std::move(values));
}

void Instance::setKey(std::string_view name, OfxTime time, std::vector<double> values) {
  param(name).setKey(time, std::move(values));
}

std::vector<double> Instance::value(std::string_view name, OfxTime time) const {
  return param(name).valueAt(time);
}

// The out-arguments are owned here during the call, filled in by the plug-in through their handle,
// then moved into the reply. Without withOutArgs the plug-in gets null and the reply carries the
// set as it was passed in. The suite lock is not taken here, since the plug-in calls back into
// functions that take it.
Reply Instance::send(const char* action, PropertySet* inArgs, PropertySet outArgs, bool withOutArgs) {
  const OfxStatus status =
      entry_(action, handle(), inArgs ? inArgs->handle() : nullptr, withOutArgs ? outArgs.handle() : nullptr);
  return Reply{status, std::move(outArgs)};
}

PropertySet Instance::timedArgs(OfxTime time, OfxPointD scale) const {
  PropertySet args(*session_);
  args.defineDouble(kOfxPropTime, {time});
  args.defineDouble(kOfxImageEffectPropRenderScale, {scale.x, scale.y});
  return args;
}

// The window is stored in the order x1, y1, x2, y2, on top of the time and scale that timedArgs()
// sets.
PropertySet Instance::windowArgs(OfxTime time, OfxRectI window, OfxPointD scale) const {
  PropertySet args = timedArgs(time, scale);
  args.defineString(kOfxImageEffectPropFieldToRender, {kOfxImageFieldNone});
  args.defineInt(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2});
  return args;
}

// The edit runs after the normal arguments are in place, so it can overwrite them before the
// plug-in sees them. An empty edit is skipped. The other actions with an edit follow the same
// order.
Reply Instance::render(OfxTime time, OfxRectI window, OfxPointD scale, const ArgsEdit& edit) {
  PropertySet in = windowArgs(time, window, scale);
  if (edit) edit(in);
  return send(kOfxImageEffectActionRender, &in, PropertySet(*session_), false);
}

// The out-arguments start as an empty clip name and the requested time, so a plug-in that passes a
// clip through at the same time need only set the name.
Reply Instance::isIdentity(OfxTime time, OfxRectI window, OfxPointD scale, const ArgsEdit& edit) {
  PropertySet in = windowArgs(time, window, scale);
  if (edit) edit(in);
  PropertySet out(*session_);
  out.defineString(kOfxPropName, {""});
  out.defineDouble(kOfxPropTime, {time});
  return send(kOfxImageEffectActionIsIdentity, &in, std::move(out), true);
}

Reply Instance::regionOfDefinition(OfxTime time, OfxPointD scale, const ArgsEdit& edit) {
  PropertySet in = timedArgs(time, scale);
  if (edit) edit(in);
  PropertySet out(*session_);
  // The zeros are placeholders: they remain when the plug-in answers without setting a region, so
  // read the status before the values.
  out.defineDouble(kOfxImageEffectPropRegionOfDefinition, {0, 0, 0, 0});
  return send(kOfxImageEffectActionGetRegionOfDefinition, &in, std::move(out), true);
}

Reply Instance::regionsOfInterest(OfxTime time, OfxRectD region, OfxPointD scale, const ArgsEdit& edit) {
  PropertySet in = timedArgs(time, scale);
  in.defineDouble(regionOfInterestProperty, {region.x1, region.y1, region.x2, region.y2});
  if (edit) edit(in);
  PropertySet out(*session_);
  // Each input clip starts with the requested region as its own, which is what stays if the
  // plug-in sets nothing. The output is left out: with clips Source and Output, only
  // OfxImageClipPropRoI_Source is defined.
  for (const auto& clip : clips_)
    if (clip->name() != kOfxImageEffectOutputClipName)
      out.defineDouble("OfxImageClipPropRoI_" + clip->name(), {region.x1, region.y1, region.x2, region.y2});
  return send(kOfxImageEffectActionGetRegionsOfInterest, &in, std::move(out), true);
}

// The out-arguments are filled from the clips' present components, depth and pixel aspect ratio,
// so the reply describes the current state wherever the plug-in changes nothing. The action takes
// no in-arguments, hence the null.
Reply Instance::clipPreferences() {
  PropertySet out(*session_);
  for (const auto& clip : clips_) {
    const PropertySet& props = clip->props();
    out.defineString("OfxImageClipPropComponents_" + clip->name(),
                     {props.getString(kOfxImageEffectPropComponents)});
    out.defineString("OfxImageClipPropDepth_" + clip->name(),
                     {props.getString(kOfxImageEffectPropPixelDepth)});
    out.defineDouble("OfxImageClipPropPAR_" + clip->name(), {props.getDouble(kOfxImagePropPixelAspectRatio)});
  }
  // An effect without a source clip, such as a generator, has no premultiplication to take over,
  // so opaque is used.
  const Clip* source = findClip(kOfxImageEffectSimpleSourceClipName);
  out.defineString(
      kOfxImageEffectPropPreMultiplication,
      {source ? source->props().getString(kOfxImageEffectPropPreMultiplication) : kOfxImageOpaque});
  out.defineString(kOfxImageClipPropFieldOrder, {kOfxImageFieldNone});
  out.defineInt(kOfxImageEffectFrameVarying, {0});
  return send(kOfxImageEffectActionGetClipPreferences, nullptr, std::move(out), true);
}

Reply Instance::instanceChanged(const std::string& name, const std::string& reason, OfxTime time,
                                const std::string& type, const ArgsEdit& edit) {
  PropertySet in = timedArgs(time, {1, 1});
  in.defineString(kOfxPropType, {type});
  in.defineString(kOfxPropName, {name});
  in.defineString(kOfxPropChangeReason, {reason});
  if (edit) edit(in);
  return send(kOfxActionInstanceChanged, &in, PropertySet(*session_), false);
}

// The edit runs in either case, but its result reaches the plug-in only when withInArgs is true.
Reply Instance::call(const std::string& action, bool withInArgs, const ArgsEdit& edit) {
  PropertySet in(*session_);
  if (edit) edit(in);
  return send(action.c_str(), withInArgs ? &in : nullptr, PropertySet(*session_), false);
}

bool Instance::askAbort() {
  std::function<bool(unsigned)> abort;
  unsigned query = 0;
  {
    // The callback is copied and the query numbered under the lock, but called after it is
    // released, so the callback may itself use functions that take the lock. Counting under the
    // lock gives concurrent render threads different numbers. Queries count even when no callback
    // is set, and the answer is then false.
    std::lock_guard lock(suiteMutex());
    query = ++abortQueries_;
    abort = abort_;
  }
  return abort && abort(query);
}

// Copies the callback under the lock and calls it outside, as askAbort() does. With no callback
// the answer is true.
bool Instance::reportProgress(double fraction) {
  std::function<bool(double)> progress;
  {
    std::lock_guard lock(suiteMutex());
    progress = progress_;
  }
  return !progress || progress(fraction);
}

namespace {

// Storage is counted in max_align_t elements rather than bytes, so that its start is aligned for
// any ordinary type.
struct MemoryBlock {
  std::vector<std::max_align_t> storage;
  int locks = 0;
};

// The list belongs to the process and not to a session or effect, so a block outlives the effect
// it was allocated for until it is freed. Callers hold the suite lock.
std::vector<std::unique_ptr<MemoryBlock>>& memoryBlocks() {
  static std::vector<std::unique_ptr<MemoryBlock>> blocks;
  return blocks;
}

// Compares addresses without dereferencing the handle, so a freed or foreign one simply gives null
// unless its address is in use again.
MemoryBlock* findBlock(const void* handle) {
  for (const auto& block : memoryBlocks())
    if (block.get() == handle) return block.get();
  return nullptr;
}

// The call of one effect: lock, handle check, fault, log.
template <class Body>
OfxStatus effectCall(const char* function, OfxImageEffectHandle handle, const char* name, Body&& body) {
  std::lock_guard lock(suiteMutex());
  Effect* effect = Effect::fromHandle(handle);
  Call call{function, name ? name : ""};
  // A call with an unknown handle is logged as well, with a null session.
  return logCall(effect ? &effect->session() : nullptr, call, nullptr, [&](Call& entry) {
    if (!effect) return kOfxStatErrBadHandle;
    // The handle is checked first because the fault injector belongs to the effect's session. An
    // injected status ends the call before the body, so the output arguments stay untouched.
    if (auto status = effect->session().injected(function, entry.name, handle)) return *status;
    return body(*effect, entry);
  });
}

// Does for clips what effectCall() does for effects. The logged name comes from the clip itself,
// and calls that have no time pass 0.
template <class Body>
OfxStatus clipCall(const char* function, OfxImageClipHandle handle, OfxTime time, Body&& body) {
  std::lock_guard lock(suiteMutex());
  Clip* clip = Clip::fromHandle(handle);
  Call call{function, clip ? clip->name() : "", time};
  return logCall(clip ? &clip->props().session() : nullptr, call, nullptr, [&](Call& entry) {
    if (!clip) return kOfxStatErrBadHandle;
    if (auto status = clip->props().session().injected(function, clip->name(), handle)) return *status;
    return body(*clip, entry);
  });
}

OfxStatus getPropertySet(OfxImageEffectHandle handle, OfxPropertySetHandle* out) {
  return effectCall("getPropertySet", handle, "", [&](Effect& effect, Call&) {
    if (!out) return kOfxStatErrValue;
    *out = effect.props().handle();
    return kOfxStatOK;
  });
}

OfxStatus getParamSet(OfxImageEffectHandle handle, OfxParamSetHandle* out) {
  return effectCall("getParamSet", handle, "", [&](Effect& effect, Call&) {
    if (!out) return kOfxStatErrValue;
    *out = effect.params().handle();
    return kOfxStatOK;
  });
}

// The property handle is optional and written only on success. A null name is logged as an empty
// string, then refused by defineClip().
OfxStatus clipDefine(OfxImageEffectHandle handle, const char* name, OfxPropertySetHandle* out) {
  return effectCall("clipDefine", handle, name, [&](Effect& effect, Call&) {
    Clip* clip = nullptr;
    OfxStatus status = effect.defineClip(name, clip);
    if (status == kOfxStatOK && out) *out = clip->props().handle();
    return status;
  });
}

OfxStatus clipGetHandle(OfxImageEffectHandle handle, const char* name, OfxImageClipHandle* out,
                        OfxPropertySetHandle* props) {
  return effectCall("clipGetHandle", handle, name, [&](Effect& effect, Call&) {
    // Descriptors have clips too, but only an instance hands out clip handles.
    if (effect.role() != EffectRole::Instance) return kOfxStatErrBadHandle;
    if (!name || !out) return kOfxStatErrValue;
    Clip* clip = effect.findClip(name);
    if (!clip) return kOfxStatErrUnknown;
    *out = clip->handle();
    if (props) *props = clip->props().handle();
    return kOfxStatOK;
  });
}

OfxStatus clipGetPropertySet(OfxImageClipHandle handle, OfxPropertySetHandle* out) {
  return clipCall("clipGetPropertySet", handle, 0, [&](Clip& clip, Call&) {
    if (!out) return kOfxStatErrValue;
    *out = clip.props().handle();
    return kOfxStatOK;
  });
}

OfxStatus clipGetImage(OfxImageClipHandle handle, OfxTime time, const OfxRectD* region,
                       OfxPropertySetHandle* out) {
  return clipCall("clipGetImage", handle, time, [&](Clip& clip, Call& entry) {
    // The region is only recorded for the log, before the checks so that failed calls show it too.
    // It does not crop the image that is fetched.
    if (region) entry.values = {region->x1, region->y1, region->x2, region->y2};
    if (!out) return kOfxStatErrValue;
    // A clip without an image answers kOfxStatFailed and leaves the output alone. A fetched image
    // is handed to the session, to be given back through clipReleaseImage().
    if (!clip.image()) return kOfxStatFailed;
    *out = clip.props().session().fetchImage(clip.image()->props()).handle();
    return kOfxStatOK;
  });
}

// There is no clip handle here, so the session is found through the image's property set. A live
// set that the session does not accept for release is still a bad handle.
OfxStatus clipReleaseImage(OfxPropertySetHandle handle) {
  std::lock_guard lock(suiteMutex());
  PropertySet* image = PropertySet::fromHandle(handle);
  Session* session = image ? &image->session() : nullptr;
  return logCall(session, Call{"clipReleaseImage"}, nullptr, [&](Call&) {
    if (!session) return kOfxStatErrBadHandle;
    if (auto status = session->injected("clipReleaseImage", "", handle)) return *status;
    return session->releaseImage(handle) ? kOfxStatOK : kOfxStatErrBadHandle;
  });
}

OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle handle, OfxTime time, OfxRectD* out) {
  return clipCall("clipGetRegionOfDefinition", handle, time, [&](Clip& clip, Call& entry) {
    if (!out) return kOfxStatErrValue;
    const auto region = clip.regionOfDefinition();
    if (!region) return kOfxStatFailed;
    *out = *region;
    // Here the logged values are the answer given, whereas clipGetImage() logs the region asked
    // for.
    entry.values = {region->x1, region->y1, region->x2, region->y2};
    return kOfxStatOK;
  });
}

int abortQuery(OfxImageEffectHandle handle) {
  Effect* effect = nullptr;
  {
    // The lock covers only the lookup, because askAbort() takes it again and then runs the
    // callback without it.
    std::lock_guard lock(suiteMutex());
    effect = Effect::fromHandle(handle);
  }
  // The role check is what makes the cast to Instance below valid. Descriptors and unknown handles
  // get 0, meaning no abort.
  if (!effect || effect->role() != EffectRole::Instance) return 0;
  try {
    return static_cast<Instance*>(effect)->askAbort() ? 1 : 0;
  } catch (...) {
    // The caller is a C interface, so an exception from the abort callback must not leave this
    // function; it counts as no abort.
    return 0;
  }
}

OfxStatus imageMemoryAlloc(OfxImageEffectHandle handle, std::size_t bytes, OfxImageMemoryHandle* out) {
  std::lock_guard lock(suiteMutex());
  // A null handle is accepted, as memory need not belong to an effect; any other must name a
  // registered one.
  if (handle && !Effect::fromHandle(handle)) return kOfxStatErrBadHandle;
  if (!out) return kOfxStatErrValue;
  try {
    auto block = std::make_unique<MemoryBlock>();
    // Rounds up to whole elements: with 16-byte elements, 100 bytes give (100 + 15) / 16 = 7
    // elements, or 112 bytes. A request for 0 bytes gives an empty block that still has a handle
    // of its own.
    block->storage.resize((bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
    memoryBlocks().push_back(std::move(block));
  } catch (const std::bad_alloc&) {
    return kOfxStatErrMemory;
  }
  *out = reinterpret_cast<OfxImageMemoryHandle>(memoryBlocks().back().get());
  return kOfxStatOK;
}

// Erasing the block releases its storage, so pointers obtained from imageMemoryLock() end with it.
OfxStatus imageMemoryFree(OfxImageMemoryHandle handle) {
  std::lock_guard lock(suiteMutex());
  auto& blocks = memoryBlocks();
  auto found = std::find_if(blocks.begin(), blocks.end(), [&](const auto& block) {
    return static_cast<const void*>(block.get()) == handle;
  });
  if (found == blocks.end()) return kOfxStatErrBadHandle;
  blocks.erase(found);
  return kOfxStatOK;
}

// Locks nest, and each returns the same address because the storage is not resized after
// allocation.
OfxStatus imageMemoryLock(OfxImageMemoryHandle handle, void** out) {
  std::lock_guard lock(suiteMutex());
  MemoryBlock* block = findBlock(handle);
  if (!block) return kOfxStatErrBadHandle;
  if (!out) return kOfxStatErrValue;
  ++block->locks;
  *out = block->storage.data();
  return kOfxStatOK;
}

OfxStatus imageMemoryUnlock(OfxImageMemoryHandle handle) {
  std::lock_guard lock(suiteMutex());
  MemoryBlock* block = findBlock(handle);
  if (!block) return kOfxStatErrBadHandle;
  // Each unlock needs a lock before it: after two locks, a third unlock gets kOfxStatErrValue and
  // the count stays at 0.
  if (block->locks == 0) return kOfxStatErrValue;
  --block->locks;
  return kOfxStatOK;
}

}  // namespace

// The entries are matched by position, so their order must follow the members of
// OfxImageEffectSuiteV1. The table is static because the plug-in may keep its address between
// actions.
const OfxImageEffectSuiteV1& imageEffectSuite() {
  static const OfxImageEffectSuiteV1 suite = {
      getPropertySet,     getParamSet,      clipDefine,       clipGetHandle,
      clipGetPropertySet, clipGetImage,     clipReleaseImage, clipGetRegionOfDefinition,
      abortQuery,         imageMemoryAlloc, imageMemoryFree,  imageMemoryLock,
      imageMemoryUnlock,
  };
  return suite;
}

}  // namespace testhost
