/*
 * Keeps the parameters of a plug-in and implements the parameter suite's functions on them. A
 * ParamSet marked as descriptor accepts define(); an instance's set is then built from it, each
 * Param starting from the default property its descriptor holds at that moment. Suite functions
 * take the suite mutex, turn the handle into an object through the Registry and check it before
 * use. Definition, value, key and edit calls go through logCall and ask the session for an
 * injected status, which ends the call before any parameter changes. Numbers are held as doubles,
 * with integers converted at the argument list.
 */
#include "tools/host/Parameters.h"

#include <cfloat>
#include <climits>
#include <cstdarg>
#include <iterator>
#include <stdexcept>

#include "tools/host/Registry.h"

namespace testhost {

namespace {

// One row ties a type name to its storage. components is how many arguments a value call takes, 0
// for types without a value.
struct TypeInfo {
  const char* name;
  ValueKind kind;
  int components;
  bool supported;
  bool ranged;  // has min, max and display range
};

const TypeInfo types[] = {
    {kOfxParamTypeInteger, ValueKind::Int, 1, true, true},
    {kOfxParamTypeDouble, ValueKind::Double, 1, true, true},
    {kOfxParamTypeBoolean, ValueKind::Int, 1, true, false},
    {kOfxParamTypeChoice, ValueKind::Int, 1, true, false},
    {kOfxParamTypeRGBA, ValueKind::Double, 4, true, true},
    {kOfxParamTypeRGB, ValueKind::Double, 3, true, true},
    {kOfxParamTypeDouble2D, ValueKind::Double, 2, true, true},
    {kOfxParamTypeInteger2D, ValueKind::Int, 2, true, true},
    {kOfxParamTypeDouble3D, ValueKind::Double, 3, true, true},
    {kOfxParamTypeInteger3D, ValueKind::Int, 3, true, true},
    {kOfxParamTypeString, ValueKind::String, 1, true, false},
    {kOfxParamTypeGroup, ValueKind::None, 0, true, false},
    {kOfxParamTypePage, ValueKind::None, 0, true, false},
    {kOfxParamTypePushButton, ValueKind::None, 0, true, false},
    // Known to the standard, not kept by this host.
    {kOfxParamTypeStrChoice, ValueKind::String, 1, false, false},
    {kOfxParamTypeCustom, ValueKind::String, 1, false, false},
};

// Also finds types with supported false, so that define can answer kOfxStatErrUnsupported for
// those and kOfxStatErrUnknown for names not in the table.
const TypeInfo* typeInfo(std::string_view type) {
  for (const TypeInfo& info : types)
    if (type == info.name) return &info;
  return nullptr;
}

// The descriptor properties a standard host declares for each type.
void declareProperties(PropertySet& props, const TypeInfo& info, const std::string& name) {
  // Held as std::string so the tests below compare text; two const char* would compare addresses.
  const std::string type = info.name;
  props.defineString(kOfxPropName, {name});
  props.defineString(kOfxPropLabel, {name});
  props.defineString(kOfxPropShortLabel, {name});
  props.defineString(kOfxPropLongLabel, {name});
  if (type == kOfxParamTypePage) {
    props.defineString(kOfxParamPropPageChild, {}, true);
    return;
  }
  props.defineString(kOfxParamPropHint, {""});
  props.defineString(kOfxParamPropParent, {""});
  if (type == kOfxParamTypeGroup) props.defineInt(kOfxParamPropGroupOpen, {1});
  if (type == kOfxParamTypeChoice) props.defineString(kOfxParamPropChoiceOption, {}, true);
  const auto n = static_cast<std::size_t>(info.components);
  switch (info.kind) {
    // Groups and push buttons stop here, with no default and no animation flag; a page has already
    // returned above.
    case ValueKind::None:
      return;
    case ValueKind::String:
      props.defineInt(kOfxParamPropAnimates, {0});
      props.defineString(kOfxParamPropDefault, {""});
      return;
    case ValueKind::Int:
      props.defineInt(kOfxParamPropAnimates, {1});
      props.defineInt(kOfxParamPropDefault, std::vector<int>(n, 0));
      if (info.ranged) {
        props.defineInt(kOfxParamPropMin, std::vector<int>(n, INT_MIN));
        props.defineInt(kOfxParamPropMax, std::vector<int>(n, INT_MAX));
        props.defineInt(kOfxParamPropDisplayMin, std::vector<int>(n, INT_MIN));
        props.defineInt(kOfxParamPropDisplayMax, std::vector<int>(n, INT_MAX));
      }
      return;
    case ValueKind::Double:
      props.defineInt(kOfxParamPropAnimates, {1});
      props.defineDouble(kOfxParamPropDefault, std::vector<double>(n, 0.0));
      // No test of ranged here, as every Double row in the table has it; a Double type without a
      // range would need one.
      props.defineDouble(kOfxParamPropMin, std::vector<double>(n, -DBL_MAX));
      props.defineDouble(kOfxParamPropMax, std::vector<double>(n, DBL_MAX));
      props.defineDouble(kOfxParamPropDisplayMin, std::vector<double>(n, -DBL_MAX));
      props.defineDouble(kOfxParamPropDisplayMax, std::vector<double>(n, DBL_MAX));
      return;
  }
}

}  // namespace

// Builds a descriptor's parameter; a type missing from the table throws before registration.
// value_ gets one zero per component for numbers, four for RGBA, and stays empty for strings and
// valueless types. checkCount relies on that size.
Param::Param(ParamSet& owner, std::string type, std::string name)
    : owner_(&owner), type_(std::move(type)), name_(std::move(name)), props_(owner.session()) {
  const TypeInfo* info = typeInfo(type_);
  if (!info) throw std::invalid_argument("unknown parameter type " + type_);
  kind_ = info->kind;
  components_ = info->components;
  declareProperties(props_, *info, name_);
  value_.assign(
      static_cast<std::size_t>(kind_ == ValueKind::Int || kind_ == ValueKind::Double ? components_ : 0), 0.0);
  Registry<Param>::add(this);
}

// Builds an instance's parameter. Its starting value is read from the copied default property, not
// from the descriptor's value_, because a default changed after define is not carried into value_
// by these methods. Keys are not copied, so the instance starts unanimated.
Param::Param(ParamSet& owner, const Param& descriptor)
    : owner_(&owner),
      type_(descriptor.type_),
      name_(descriptor.name_),
      kind_(descriptor.kind_),
      components_(descriptor.components_),
      props_(descriptor.props_),
      value_(descriptor.value_) {
  if (kind_ == ValueKind::Int)
    for (std::size_t i = 0; i < value_.size(); ++i)
      value_[i] = props_.getInt(kOfxParamPropDefault, static_cast<int>(i));
  if (kind_ == ValueKind::Double) value_ = props_.doubles(kOfxParamPropDefault);
  if (kind_ == ValueKind::String) text_ = props_.getString(kOfxParamPropDefault);
  Registry<Param>::add(this);
}

Param::~Param() { Registry<Param>::remove(this); }

// The handle is the object's own address, so a parameter must not move while it lives; ParamSet
// holds each one by unique_ptr, and growing the vector leaves the addresses alone.
OfxParamHandle Param::handle() const { return reinterpret_cast<OfxParamHandle>(const_cast<Param*>(this)); }

Param* Param::fromHandle(const void* handle) { return Registry<Param>::find(handle); }

// Runs before its callers change anything, so a wrong count leaves value and keys as they were. An
// RGB parameter takes 3 values, a string 0.
void Param::checkCount(const std::vector<double>& values) const {
  if (values.size() != value_.size())
    throw std::invalid_argument("parameter " + name_ + " takes " + std::to_string(value_.size()) + " values");
}

// Replaces the constant value only, which valueAt does not read while keys exist.
void Param::setValue(std::vector<double> values) {
  checkCount(values);
  value_ = std::move(values);
}

// A key already at exactly this time is replaced; the constant value_ stays as it is.
void Param::setKey(OfxTime time, std::vector<double> values) {
  checkCount(values);
  keys_[time] = std::move(values);
}

bool Param::deleteKey(OfxTime time) { return keys_.erase(time) != 0; }

// The first key's value holds before it and the last key's after it. Between two keys a Double
// kind interpolates linearly and an Int kind keeps the earlier value: with 0 at time 10 and 5 at
// time 20, time 14 gives t = 0.4, so 2.0 for Double and 0 for Int.
std::vector<double> Param::valueAt(OfxTime time) const {
  if (keys_.empty()) return value_;
  auto after = keys_.upper_bound(time);
  // upper_bound finds the first key strictly later than time, so begin means no earlier key exists
  // to step back to.
  if (after == keys_.begin()) return after->second;
  auto before = std::prev(after);
  if (after == keys_.end() || before->first == time || kind_ != ValueKind::Double) return before->second;
  const double t = (time - before->first) / (after->first - before->first);
  std::vector<double> out(before->second.size());
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = before->second[i] + (after->second[i] - before->second[i]) * t;
  return out;
}

ParamSet::ParamSet(Session& session, bool descriptor)
    : session_(&session), descriptor_(descriptor), props_(session) {
  Registry<ParamSet>::add(this);
}

// Gives each parameter a new object with its own handle, in the descriptor's order. The new set is
// not a descriptor, so define refuses it while value calls accept its parameters.
ParamSet::ParamSet(Session& session, const ParamSet& descriptor)
    : session_(&session), descriptor_(false), props_(descriptor.props_) {
  for (const auto& param : descriptor.params_) params_.push_back(std::make_unique<Param>(*this, *param));
  Registry<ParamSet>::add(this);
}

ParamSet::~ParamSet() { Registry<ParamSet>::remove(this); }

OfxParamSetHandle ParamSet::handle() const {
  return reinterpret_cast<OfxParamSetHandle>(const_cast<ParamSet*>(this));
}

ParamSet* ParamSet::fromHandle(const void* handle) { return Registry<ParamSet>::find(handle); }

Param* ParamSet::find(std::string_view name) const {
  for (const auto& param : params_)
    if (param->name() == name) return param.get();
  return nullptr;
}

Param& ParamSet::get(std::string_view name) const {
  Param* param = find(name);
  if (!param) throw std::out_of_range("no parameter " + std::string(name));
  return *param;
}

// The order of the checks decides the answer when several fail: a duplicate name with an unknown
// type gives kOfxStatErrExists. The out-reference is written only on success.
OfxStatus ParamSet::define(const char* type, const char* name, Param*& defined) {
  if (!descriptor_) return kOfxStatErrBadHandle;
  if (!type || !name || !*name) return kOfxStatErrValue;
  if (find(name)) return kOfxStatErrExists;
  const TypeInfo* info = typeInfo(type);
  if (!info) return kOfxStatErrUnknown;
  if (!info->supported) return kOfxStatErrUnsupported;
  params_.push_back(std::make_unique<Param>(*this, type, name));
  defined = params_.back().get();
  return kOfxStatOK;
}

namespace {

// An instance parameter that carries values, or the reason it cannot answer.
OfxStatus valued(const Param* param) {
  if (!param || param->owner().isDescriptor()) return kOfxStatErrBadHandle;
  if (param->kind() == ValueKind::None) return kOfxStatErrUnsupported;
  return kOfxStatOK;
}

// Variable arguments carry no types, so va_arg must name what the plug-in passes: one char** for a
// string, otherwise one int* or double* per component. Booleans and choices count as Int. The time
// has no effect on a string.
OfxStatus readValues(Param& param, OfxTime time, Call& call, va_list args) {
  if (param.kind() == ValueKind::String) {
    char** out = va_arg(args, char**);
    if (!out) return kOfxStatErrValue;
    *out = const_cast<char*>(param.text().c_str());
    call.text = param.text();
    return kOfxStatOK;
  }
  // Pointers are gathered and checked first, so a null third pointer in an RGB read leaves the
  // first two targets unwritten.
  std::vector<void*> outs;
  for (int i = 0; i < param.components(); ++i) {
    outs.push_back(param.kind() == ValueKind::Int ? static_cast<void*>(va_arg(args, int*))
                                                  : static_cast<void*>(va_arg(args, double*)));
    if (!outs.back()) return kOfxStatErrValue;
  }
  call.values = param.valueAt(time);
  for (std::size_t i = 0; i < outs.size(); ++i) {
    if (param.kind() == ValueKind::Int)
      *static_cast<int*>(outs[i]) = static_cast<int>(call.values[i]);
    else
      *static_cast<double*>(outs[i]) = call.values[i];
  }
  return kOfxStatOK;
}

// Takes the values off the argument list; the caller decides where they go.
OfxStatus takeValues(Param& param, Call& call, va_list args) {
  if (param.kind() == ValueKind::String) {
    const char* text = va_arg(args, const char*);
    if (!text) return kOfxStatErrValue;
    call.text = text;
    return kOfxStatOK;
  }
  // Reads one argument per component, in order. A double holds a 32-bit int exactly, so the cast
  // back in readValues loses nothing, and a float passed through variable arguments arrives as a
  // double.
  for (int i = 0; i < param.components(); ++i)
    call.values.push_back(param.kind() == ValueKind::Int ? static_cast<double>(va_arg(args, int))
                                                         : va_arg(args, double));
  return kOfxStatOK;
}

Session* sessionOf(const Param* param) { return param ? &param->owner().session() : nullptr; }
const void* setOf(const Param* param) { return param ? &param->owner() : nullptr; }

OfxStatus paramDefine(OfxParamSetHandle handle, const char* type, const char* name,
                      OfxPropertySetHandle* props) {
  std::lock_guard lock(suiteMutex());
  ParamSet* set = ParamSet::fromHandle(handle);
  // Null strings are replaced because a std::string cannot be built from null; define still gets
  // the original pointers and refuses them.
  Call call("paramDefine", name ? name : "");
  call.text = type ? type : "";
  return logCall(set ? &set->session() : nullptr, call, set, [&](Call&) {
    if (!set) return kOfxStatErrBadHandle;
    if (auto status = set->session().injected("paramDefine", name ? name : "", handle)) return *status;
    Param* defined = nullptr;
    OfxStatus status = set->define(type, name, defined);
    if (status == kOfxStatOK && props) *props = defined->props().handle();
    return status;
  });
}

OfxStatus paramGetHandle(OfxParamSetHandle handle, const char* name, OfxParamHandle* out,
                         OfxPropertySetHandle* props) {
  std::lock_guard lock(suiteMutex());
  ParamSet* set = ParamSet::fromHandle(handle);
  return logCall(set ? &set->session() : nullptr, Call{"paramGetHandle", name ? name : ""}, set, [&](Call&) {
    if (!set) return kOfxStatErrBadHandle;
    if (!name || !out) return kOfxStatErrValue;
    if (auto status = set->session().injected("paramGetHandle", name, handle)) return *status;
    // Descriptor sets are searched too; valued() is what later keeps value calls to instance
    // parameters.
    Param* param = set->find(name);
    if (!param) return kOfxStatErrUnknown;
    *out = param->handle();
    if (props) *props = param->props().handle();
    return kOfxStatOK;
  });
}

OfxStatus paramSetGetPropertySet(OfxParamSetHandle handle, OfxPropertySetHandle* out) {
  std::lock_guard lock(suiteMutex());
  ParamSet* set = ParamSet::fromHandle(handle);
  if (!set) return kOfxStatErrBadHandle;
  if (auto status = set->session().injected("paramSetGetPropertySet", "", handle)) return *status;
  if (!out) return kOfxStatErrValue;
  *out = set->props().handle();
  return kOfxStatOK;
}

OfxStatus paramGetPropertySet(OfxParamHandle handle, OfxPropertySetHandle* out) {
  std::lock_guard lock(suiteMutex());
  Param* param = Param::fromHandle(handle);
  if (!param) return kOfxStatErrBadHandle;
  if (auto status = param->owner().session().injected("paramGetPropertySet", param->name(), handle))
    return *status;
  if (!out) return kOfxStatErrValue;
  *out = param->props().handle();
  return kOfxStatOK;
}

OfxStatus getValue(const char* function, OfxParamHandle handle, bool timed, OfxTime time, va_list args) {
  Param* param = Param::fromHandle(handle);
  Call call{function, param ? param->name() : "", time};
  return logCall(sessionOf(param), call, setOf(param), [&](Call& entry) {
    if (OfxStatus status = valued(param); status != kOfxStatOK) return status;
    // An untimed read uses the session's current time, stored both in the log entry and in the
    // time that readValues evaluates.
    if (!timed) entry.time = time = param->owner().session().time();
    if (auto status = param->owner().session().injected(function, param->name(), handle)) return *status;
    return readValues(*param, time, entry, args);
  });
}

OfxStatus paramGetValue(OfxParamHandle handle, ...) {
  std::lock_guard lock(suiteMutex());
  va_list args;
  va_start(args, handle);
  OfxStatus status = getValue("paramGetValue", handle, false, 0, args);
  va_end(args);
  return status;
}

OfxStatus paramGetValueAtTime(OfxParamHandle handle, OfxTime time, ...) {
  std::lock_guard lock(suiteMutex());
  va_list args;
  va_start(args, time);
  OfxStatus status = getValue("paramGetValueAtTime", handle, true, time, args);
  va_end(args);
  return status;
}

// Derivatives, integrals and copies are not kept by this host.
OfxStatus paramGetDerivative(OfxParamHandle handle, OfxTime, ...) {
  std::lock_guard lock(suiteMutex());
  return Param::fromHandle(handle) ? kOfxStatErrUnsupported : kOfxStatErrBadHandle;
}

OfxStatus paramGetIntegral(OfxParamHandle handle, OfxTime, OfxTime, ...) {
  std::lock_guard lock(suiteMutex());
  return Param::fromHandle(handle) ? kOfxStatErrUnsupported : kOfxStatErrBadHandle;
}

// Fills entry from the argument list first and touches the parameter last, so a refused or
// injected call leaves the parameter unchanged while entry already holds the attempted values. The
// caller holds the suite mutex and ends the argument list.
OfxStatus setValue(const char* function, OfxParamHandle handle, bool timed, OfxTime time, va_list args) {
  Param* param = Param::fromHandle(handle);
  Call call{function, param ? param->name() : "", time};
  return logCall(sessionOf(param), call, setOf(param), [&](Call& entry) {
    if (OfxStatus status = valued(param); status != kOfxStatOK) return status;
    if (OfxStatus status = takeValues(*param, entry, args); status != kOfxStatOK) return status;
    // Like an editing application: a set without a time on an animated
    // parameter keys it at the current time.
    if (!timed) entry.time = param->owner().session().time();
    if (auto status = param->owner().session().injected(function, param->name(), handle)) return *status;
    // A string is replaced whatever the time. For numbers a timed set makes a key, even the first
    // one, while an untimed set does so only if keys exist. With one key at 10 and the current
    // time 14, paramSetValue adds a key at 14; with no keys it replaces the constant.
    if (param->kind() == ValueKind::String)
      param->setText(entry.text);
    else if (timed || !param->keys().empty())
      param->setKey(entry.time, entry.values);
    else
      param->setValue(entry.values);
    return kOfxStatOK;
  });
}

OfxStatus paramSetValue(OfxParamHandle handle, ...) {
  std::lock_guard lock(suiteMutex());
  va_list args;
  va_start(args, handle);
  OfxStatus status = setValue("paramSetValue", handle, false, 0, args);
  va_end(args);
  return status;
}

OfxStatus paramSetValueAtTime(OfxParamHandle handle, OfxTime time, ...) {
  std::lock_guard lock(suiteMutex());
  va_list args;
  va_start(args, time);
  OfxStatus status = setValue("paramSetValueAtTime", handle, true, time, args);
  va_end(args);
  return status;
}

// Common frame of the key functions: lock, lookup, log, checks, then body. The body therefore gets
// an instance parameter that carries values, and tests its own remaining arguments after an
// injected status has had its turn.
template <class Body>
OfxStatus keyCall(const char* function, OfxParamHandle handle, OfxTime time, Body&& body) {
  std::lock_guard lock(suiteMutex());
  Param* param = Param::fromHandle(handle);
  Call call{function, param ? param->name() : "", time};
  return logCall(sessionOf(param), call, setOf(param), [&](Call&) {
    if (OfxStatus status = valued(param); status != kOfxStatOK) return status;
    if (auto status = param->owner().session().injected(function, param->name(), handle)) return *status;
    return body(*param);
  });
}

OfxStatus paramGetNumKeys(OfxParamHandle handle, unsigned int* count) {
  return keyCall("paramGetNumKeys", handle, 0, [&](Param& param) {
    if (!count) return kOfxStatErrValue;
    *count = static_cast<unsigned int>(param.keys().size());
    return kOfxStatOK;
  });
}

OfxStatus paramGetKeyTime(OfxParamHandle handle, unsigned int nth, OfxTime* time) {
  return keyCall("paramGetKeyTime", handle, 0, [&](Param& param) {
    if (!time) return kOfxStatErrValue;
    // nth counts from 0 in time order, so an nth equal to the number of keys is already out of
    // range.
    if (nth >= param.keys().size()) return kOfxStatErrBadIndex;
    *time = std::next(param.keys().begin(), static_cast<long>(nth))->first;
    return kOfxStatOK;
  });
}

// Direction 0 wants a key at exactly this time, a positive one the first key strictly later, a
// negative one the last key strictly earlier. With keys at 10, 20 and 30 and time 20, the indices
// are 1, 2 and 0.
OfxStatus paramGetKeyIndex(OfxParamHandle handle, OfxTime time, int direction, int* index) {
  return keyCall("paramGetKeyIndex", handle, time, [&](Param& param) {
    if (!index) return kOfxStatErrValue;
    const auto& keys = param.keys();
    auto found = keys.end();
    if (direction == 0) found = keys.find(time);
    if (direction > 0) found = keys.upper_bound(time);
    if (direction < 0) {
      // lower_bound gives the first key not earlier than time. If that is begin, nothing lies
      // before it, so found stays at end and the answer is kOfxStatFailed.
      auto at = keys.lower_bound(time);
      if (at != keys.begin()) found = std::prev(at);
    }
    if (found == keys.end()) return kOfxStatFailed;
    *index = static_cast<int>(std::distance(keys.begin(), found));
    return kOfxStatOK;
  });
}

// Needs the key's exact time; a merely close one gives kOfxStatErrBadIndex.
OfxStatus paramDeleteKey(OfxParamHandle handle, OfxTime time) {
  return keyCall("paramDeleteKey", handle, time,
                 [&](Param& param) { return param.deleteKey(time) ? kOfxStatOK : kOfxStatErrBadIndex; });
}

OfxStatus paramDeleteAllKeys(OfxParamHandle handle) {
  return keyCall("paramDeleteAllKeys", handle, 0, [&](Param& param) {
    // The value the parameter falls back to is the one it showed now.
    if (!param.keys().empty()) param.setValue(param.valueAt(param.owner().session().time()));
    // Has to follow the line above, which still reads the keys: 0 at time 0 and 1 at time 10 leave
    // a Double parameter at 0.5 when the current time is 5.
    param.deleteAllKeys();
    return kOfxStatOK;
  });
}

OfxStatus paramCopy(OfxParamHandle to, OfxParamHandle from, OfxTime, const OfxRangeD*) {
  std::lock_guard lock(suiteMutex());
  return Param::fromHandle(to) && Param::fromHandle(from) ? kOfxStatErrUnsupported : kOfxStatErrBadHandle;
}

OfxStatus paramEditBegin(OfxParamSetHandle handle, const char* label) {
  std::lock_guard lock(suiteMutex());
  ParamSet* set = ParamSet::fromHandle(handle);
  Call call{"paramEditBegin", label ? label : ""};
  return logCall(set ? &set->session() : nullptr, call, set, [&](Call& entry) {
    if (!set) return kOfxStatErrBadHandle;
    if (!label) return kOfxStatErrValue;
    if (auto status = set->session().injected("paramEditBegin", label, handle)) return *status;
    entry.editBlock = set->session().openEdit(set, label);
    return kOfxStatOK;
  });
}

OfxStatus paramEditEnd(OfxParamSetHandle handle) {
  std::lock_guard lock(suiteMutex());
  ParamSet* set = ParamSet::fromHandle(handle);
  return logCall(set ? &set->session() : nullptr, Call{"paramEditEnd"}, set, [&](Call& entry) {
    if (!set) return kOfxStatErrBadHandle;
    if (auto status = set->session().injected("paramEditEnd", "", handle)) return *status;
    // Read before closeEdit, so the entry names the block being closed and not whatever is current
    // afterwards.
    entry.editBlock = set->session().currentEdit(set);
    return set->session().closeEdit(set) ? kOfxStatOK : kOfxStatFailed;
  });
}

}  // namespace

// Entries are positional and must follow the member order of the struct. paramGetValue and
// paramSetValue have the same signature, so swapping them would still compile. The table is
// static, so its address holds for as long as the plug-in keeps it during the run.
const OfxParameterSuiteV1& parameterSuite() {
  static const OfxParameterSuiteV1 suite = {
      paramDefine,      paramGetHandle,      paramSetGetPropertySet, paramGetPropertySet,
      paramGetValue,    paramGetValueAtTime, paramGetDerivative,     paramGetIntegral,
      paramSetValue,    paramSetValueAtTime, paramGetNumKeys,        paramGetKeyTime,
      paramGetKeyIndex, paramDeleteKey,      paramDeleteAllKeys,     paramCopy,
      paramEditBegin,   paramEditEnd,
  };
  return suite;
}

}  // namespace testhost
