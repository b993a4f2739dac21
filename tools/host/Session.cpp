/*
 * Keeps one host's bookkeeping in plain vectors: planned failures, logged calls, edit blocks, live
 * images and withheld suites. An open edit block is a parameter set paired with an index into the
 * list of all blocks, so closing one leaves its record in place. Nothing here locks, so threads
 * that share a session must hold suiteMutex().
 */
#include "tools/host/Session.h"

#include <algorithm>

#include "tools/host/Effects.h"
#include "tools/host/Parameters.h"
#include "tools/host/PropertySet.h"

namespace testhost {

Session::Session()
    : suites_{propertySuite(), parameterSuite(), imageEffectSuite(), progressSuiteV1(), progressSuiteV2()} {}

Session::~Session() = default;

void Session::addFault(Fault fault) { faults_.push_back(std::move(fault)); }

// The first fault that matches and is not used up decides. With skip 2 and times 1, two matching
// calls pass, the third gets the status and later ones pass again.
std::optional<OfxStatus> Session::injected(std::string_view function, std::string_view name,
                                           const void* target) {
  for (Fault& fault : faults_) {
    if (fault.function != function) continue;
    if (!fault.name.empty() && fault.name != name) continue;
    if (fault.target && fault.target != target) continue;
    // A call let through here still goes on to the later faults, which may fail it.
    if (fault.skip > 0) {
      --fault.skip;
      continue;
    }
    if (fault.times == 0) continue;
    if (fault.times > 0) --fault.times;
    ++fault.hits;
    return fault.status;
  }
  return std::nullopt;
}

void Session::record(Call call) { calls_.push_back(std::move(call)); }

std::vector<Call> Session::callsOf(std::string_view function) const {
  std::vector<Call> out;
  for (const Call& call : calls_)
    if (call.function == function) out.push_back(call);
  return out;
}

int Session::openEdit(const void* paramSet, std::string label) {
  editBlocks_.push_back(EditBlock{std::move(label), false});
  const int index = static_cast<int>(editBlocks_.size()) - 1;
  openEdits_.emplace_back(paramSet, index);
  return index;
}

bool Session::closeEdit(const void* paramSet) {
  // Searched from the back, so nested blocks of one set close innermost first, even with other
  // sets' blocks opened in between.
  for (auto open = openEdits_.rbegin(); open != openEdits_.rend(); ++open) {
    if (open->first != paramSet) continue;
    editBlocks_[static_cast<std::size_t>(open->second)].closed = true;
    // A reverse iterator's base() lies one element further on, hence the std::next.
    openEdits_.erase(std::next(open).base());
    return true;
  }
  return false;
}

int Session::currentEdit(const void* paramSet) const {
  for (auto open = openEdits_.rbegin(); open != openEdits_.rend(); ++open)
    if (open->first == paramSet) return open->second;
  return -1;
}

PropertySet& Session::fetchImage(const PropertySet& properties) {
  // The heap object's address is what releaseImage compares, and it stays put when the vector
  // grows.
  images_.push_back(std::make_unique<PropertySet>(properties));
  ++imagesFetched_;
  return *images_.back();
}

bool Session::releaseImage(const void* handle) {
  auto found =
      std::find_if(images_.begin(), images_.end(), [&](const auto& image) { return image.get() == handle; });
  if (found == images_.end()) return false;
  images_.erase(found);
  ++imagesReleased_;
  return true;
}

void Session::withholdSuite(std::string name, int version) {
  withheld_.emplace_back(std::move(name), version);
}

bool Session::offers(std::string_view name, int version) const {
  return std::none_of(withheld_.begin(), withheld_.end(),
                      [&](const auto& entry) { return entry.first == name && entry.second == version; });
}

std::mutex& suiteMutex() {
  // One mutex for all hosts, built on first use.
  static std::mutex value;
  return value;
}

}  // namespace testhost
