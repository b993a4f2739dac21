/*
 * Backs both versions of the progress suite with one set of functions, which differ only in how
 * start takes its text. Each call resolves its handle to an instance under the suite mutex, lets
 * the session inject a status in place of the normal one, and goes through logCall. An update also
 * asks the instance's listener whether to go on.
 */
#include "tools/host/ProgressSuite.h"

#include <optional>
#include <string>

#include "tools/host/Effects.h"

namespace testhost {

namespace {

// Descriptor handles give null too, so callers answer them with kOfxStatErrBadHandle; the role
// check is what permits the downcast.
Instance* instanceOf(const void* handle) {
  Effect* effect = Effect::fromHandle(handle);
  return effect && effect->role() == EffectRole::Instance ? static_cast<Instance*>(effect) : nullptr;
}

// Start and end only tell the host; they are logged with their label.
OfxStatus mark(const char* function, void* handle, const char* label) {
  std::lock_guard lock(suiteMutex());
  Instance* instance = instanceOf(handle);
  Call call{function};
  if (label) call.text = label;
  return logCall(instance ? &instance->session() : nullptr, std::move(call), nullptr, [&](Call&) {
    if (!instance) return kOfxStatErrBadHandle;
    if (auto status = instance->session().injected(function, "", handle)) return *status;
    return kOfxStatOK;
  });
}

OfxStatus startV1(void* handle, const char* label) { return mark("progressStart", handle, label); }

// The third argument is dropped, so only the message reaches the log.
OfxStatus startV2(void* handle, const char* message, const char*) { return mark("progressStart", handle, message); }

OfxStatus end(void* handle) { return mark("progressEnd", handle, nullptr); }

// The host's listener runs outside the lock, as the abort answer does, so it
// may take its time without holding up other suite calls.
OfxStatus update(void* handle, double fraction) {
  Instance* instance = nullptr;
  {
    std::lock_guard lock(suiteMutex());
    instance = instanceOf(handle);
    // Set when the call ends early, by a bad handle or an injected status; the listener is then
    // not called.
    std::optional<OfxStatus> refused;
    if (!instance)
      refused = kOfxStatErrBadHandle;
    else
      refused = instance->session().injected("progressUpdate", "", handle);
    if (refused) {
      Call call{"progressUpdate"};
      call.values = {fraction};
      return logCall(instance ? &instance->session() : nullptr, std::move(call), nullptr,
                     [&](Call&) { return *refused; });
    }
  }
  // Stays kOfxStatFailed if the listener throws, since no exception may cross the C suite
  // interface. A listener returning false at 0.5 gives kOfxStatReplyNo, logged with the value 0.5.
  OfxStatus status = kOfxStatFailed;
  try {
    status = instance->reportProgress(fraction) ? kOfxStatOK : kOfxStatReplyNo;
  } catch (...) {
  }
  std::lock_guard lock(suiteMutex());
  Call call{"progressUpdate"};
  call.values = {fraction};
  return logCall(&instance->session(), std::move(call), nullptr, [&](Call&) { return status; });
}

}  // namespace

const OfxProgressSuiteV1& progressSuiteV1() {
  static const OfxProgressSuiteV1 suite = {startV1, update, end};
  return suite;
}

const OfxProgressSuiteV2& progressSuiteV2() {
  static const OfxProgressSuiteV2 suite = {startV2, update, end};
  return suite;
}

}  // namespace testhost
