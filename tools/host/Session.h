#pragma once

#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugin/OfxApi.h"
#include "tools/host/ProgressSuite.h"

namespace testhost {

class PropertySet;

// A status the host answers instead of doing a suite call, for tests of how
// the plug-in copes with a host that refuses something.
struct Fault {
  std::string function;  // suite member, e.g. "propSetString" or "paramSetValue"
  std::string name;      // property, parameter or clip name; empty matches every name
  OfxStatus status = kOfxStatFailed;
  int skip = 0;                  // matching calls let through before the first failure
  int times = 1;                 // matching calls failed after those; negative fails all of them
  const void* target = nullptr;  // only calls on this handle; null matches every handle
  int hits = 0;                  // matching calls failed so far
};

// One parameter-suite, image-effect-suite or suite-fetch call as the host saw it.
struct Call {
  explicit Call(std::string function, std::string name = {}, OfxTime time = 0)
      : function(std::move(function)), name(std::move(name)), time(time) {}

  std::string function;
  std::string name;  // parameter, clip or suite name, or the edit label
  OfxTime time = 0;
  std::vector<double> values;  // numbers read or written, in component order
  std::string text;            // a string value read or written, or a progress label
  OfxStatus status = kOfxStatOK;
  int editBlock = -1;  // index into Session::editBlocks() of the innermost open block, -1 outside
};

// The suites one host serves: copies of the test host's own, so that a test
// can null a member and meet a plug-in facing a host without it.
struct Suites {
  OfxPropertySuiteV1 property;
  OfxParameterSuiteV1 parameter;
  OfxImageEffectSuiteV1 imageEffect;
  OfxProgressSuiteV1 progressV1;
  OfxProgressSuiteV2 progressV2;
};

struct EditBlock {
  std::string label;
  bool closed = false;
};

// What every object of one host shares: injected faults, the call log, edit
// blocks, the host's current time and the images fetched and not released.
class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void addFault(Fault fault);
  const std::vector<Fault>& faults() const { return faults_; }
  void clearFaults() { faults_.clear(); }
  // The status to answer instead of doing the call, if a fault matches it.
  std::optional<OfxStatus> injected(std::string_view function, std::string_view name, const void* target);

  void record(Call call);
  const std::vector<Call>& calls() const { return calls_; }
  std::vector<Call> callsOf(std::string_view function) const;
  void clearCalls() { calls_.clear(); }

  int openEdit(const void* paramSet, std::string label);
  // False when the set has no open block.
  bool closeEdit(const void* paramSet);
  int currentEdit(const void* paramSet) const;
  const std::vector<EditBlock>& editBlocks() const { return editBlocks_; }

  OfxTime time() const { return time_; }
  void setTime(OfxTime time) { time_ = time; }

  // A fresh image handle whose properties copy the template.
  PropertySet& fetchImage(const PropertySet& properties);
  bool releaseImage(const void* handle);
  long imagesFetched() const { return imagesFetched_; }
  long imagesReleased() const { return imagesReleased_; }
  long imagesOutstanding() const { return static_cast<long>(images_.size()); }

  void withholdSuite(std::string name, int version);
  bool offers(std::string_view name, int version) const;
  Suites& suites() { return suites_; }

 private:
  std::vector<Fault> faults_;
  std::vector<Call> calls_;
  std::vector<EditBlock> editBlocks_;
  std::vector<std::pair<const void*, int>> openEdits_;
  OfxTime time_ = 0;
  std::vector<std::unique_ptr<PropertySet>> images_;
  long imagesFetched_ = 0;
  long imagesReleased_ = 0;
  std::vector<std::pair<std::string, int>> withheld_;
  Suites suites_;
};

// Runs the body of one suite call, keeps exceptions off the C boundary and
// logs the call with the status it answered, inside the innermost edit
// block open on the parameter set (if any).
template <class Body>
OfxStatus logCall(Session* session, Call call, const void* paramSet, Body&& body) {
  OfxStatus status = kOfxStatFailed;
  try {
    status = body(call);
  } catch (const std::bad_alloc&) {
    status = kOfxStatErrMemory;
  } catch (...) {
    status = kOfxStatFailed;
  }
  if (session) {
    call.status = status;
    if (call.editBlock < 0 && paramSet) call.editBlock = session->currentEdit(paramSet);
    try {
      session->record(std::move(call));
    } catch (...) {
    }
  }
  return status;
}

// Held by every suite function: several render actions may call the host at
// once, and the host's bookkeeping is not shared-state safe on its own.
std::mutex& suiteMutex();

}  // namespace testhost
