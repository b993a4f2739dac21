/*
 * Keeps named, typed lists of values and exposes them through the C function table that a plug-in
 * calls. A suite call goes through guarded, which locks, turns the handle back into a live object
 * and lets the session inject a status; the body then runs one of the suite methods, which answer
 * with status codes. Host code uses the typed getters and setters directly: these take no lock and
 * throw on a wrong type or index. Both routes work on the same map, where a property holds its
 * current values beside its declared ones, so that a reset can restore them.
 */
#include "tools/host/PropertySet.h"

#include <new>
#include <stdexcept>
#include <type_traits>

#include "tools/host/Registry.h"

namespace testhost {

namespace {

// The filler for slots that a growing property skips over. The variant must hold the alternative
// that matches the property's type, because the readers call std::get for that type and it throws
// on any other.
PropertyValue blank(PropertyType type) {
  switch (type) {
    case PropertyType::Int:
      return 0;
    case PropertyType::Double:
      return 0.0;
    case PropertyType::String:
      return std::string();
    case PropertyType::Pointer:
      return static_cast<void*>(nullptr);
  }
  // Reached only if the argument is none of the enumerators.
  return 0;
}

// Moves the elements into variants, so strings are not copied again on their way into define or
// putAll.
template <class T>
std::vector<PropertyValue> wrap(std::vector<T> values) {
  return {std::make_move_iterator(values.begin()), std::make_move_iterator(values.end())};
}

// Callers compare the property's type first; std::get would throw std::bad_variant_access on an
// element holding another alternative.
template <class T>
std::vector<T> unwrap(const std::vector<PropertyValue>& values) {
  std::vector<T> out;
  for (const PropertyValue& value : values) out.push_back(std::get<T>(value));
  return out;
}

}  // namespace

// The handle is the object's address, so the object has to be registered before a suite call can
// accept it.
PropertySet::PropertySet(Session& session) : session_(&session) { Registry<PropertySet>::add(this); }

// A copy has its own address and therefore its own handle, so it registers itself. Values and
// declared values are both copied, and the two sets change independently afterwards.
PropertySet::PropertySet(const PropertySet& other)
    : session_(other.session_), properties_(other.properties_) {
  Registry<PropertySet>::add(this);
}

// The registry is left alone because this object keeps its address, and with it its handle. Text
// pointers handed out from the old properties must not be used after this.
PropertySet& PropertySet::operator=(const PropertySet& other) {
  session_ = other.session_;
  properties_ = other.properties_;
  return *this;
}

// From here on fromHandle answers null for this address, so a suite call with the old handle gets
// kOfxStatErrBadHandle.
PropertySet::~PropertySet() { Registry<PropertySet>::remove(this); }

// The handle type carries no const, hence the const_cast; the pointer is otherwise passed through
// unchanged, which is what lets fromHandle look it up by address.
OfxPropertySetHandle PropertySet::handle() const {
  return reinterpret_cast<OfxPropertySetHandle>(const_cast<PropertySet*>(this));
}

// Compares addresses only and never reads through the handle, so a stale or foreign pointer can be
// passed in.
PropertySet* PropertySet::fromHandle(const void* handle) { return Registry<PropertySet>::find(handle); }

// Stores the values twice: one copy is worked on, the other is kept for suiteReset. Defining an
// existing name replaces it entirely, including its type, its variable flag and its declared
// values.
void PropertySet::define(const std::string& name, PropertyType type, std::vector<PropertyValue> values,
                         bool variable) {
  properties_[name] = Property{type, variable, values, values};
}

void PropertySet::defineInt(const std::string& name, std::vector<int> values, bool variable) {
  define(name, PropertyType::Int, wrap(std::move(values)), variable);
}

void PropertySet::defineDouble(const std::string& name, std::vector<double> values, bool variable) {
  define(name, PropertyType::Double, wrap(std::move(values)), variable);
}

void PropertySet::defineString(const std::string& name, std::vector<std::string> values, bool variable) {
  define(name, PropertyType::String, wrap(std::move(values)), variable);
}

void PropertySet::definePointer(const std::string& name, std::vector<void*> values, bool variable) {
  define(name, PropertyType::Pointer, wrap(std::move(values)), variable);
}

bool PropertySet::has(const std::string& name) const { return properties_.count(name) != 0; }

// Suite calls then answer kOfxStatErrUnknown for the name. A later put or putAll declares it
// again, as a variable property without declared values.
void PropertySet::erase(const std::string& name) { properties_.erase(name); }

// Throws std::out_of_range for a missing name, through the map's at.
int PropertySet::dimension(const std::string& name) const {
  return static_cast<int>(properties_.at(name).values.size());
}

// The shared check behind the single-value getters. The reference points into the property's own
// storage, so it holds only until those values are replaced or resized.
const PropertyValue& PropertySet::at(const std::string& name, PropertyType type, int index) const {
  const Property& property = properties_.at(name);
  if (property.type != type) throw std::out_of_range("property " + name + " has another type");
  if (index < 0 || index >= static_cast<int>(property.values.size()))
    throw std::out_of_range("property " + name + " has no index " + std::to_string(index));
  return property.values[static_cast<std::size_t>(index)];
}

// Ignores the variable flag, so the host can grow even a fixed property: setting index 2 of an int
// property holding {7} leaves {7, 0, value}. The declared values stay as they were, and a later
// suiteReset returns to {7}.
void PropertySet::put(const std::string& name, PropertyType type, PropertyValue value, int index) {
  // Checked before the lookup, so that a negative index does not leave a newly declared empty
  // property behind.
  if (index < 0) throw std::out_of_range("negative property index");
  auto found = properties_.find(name);
  // The declared values start empty, so suiteReset brings a property created here back to
  // dimension zero.
  if (found == properties_.end()) found = properties_.emplace(name, Property{type, true, {}, {}}).first;
  Property& property = found->second;
  if (property.type != type) throw std::out_of_range("property " + name + " has another type");
  if (static_cast<std::size_t>(index) >= property.values.size())
    property.values.resize(static_cast<std::size_t>(index) + 1, blank(type));
  property.values[static_cast<std::size_t>(index)] = std::move(value);
}

// Replaces the whole list and with it the dimension, for fixed properties too. As in put, the
// declared values are not touched.
void PropertySet::putAll(const std::string& name, PropertyType type, std::vector<PropertyValue> values) {
  auto found = properties_.find(name);
  if (found == properties_.end()) found = properties_.emplace(name, Property{type, true, {}, {}}).first;
  if (found->second.type != type) throw std::out_of_range("property " + name + " has another type");
  found->second.values = std::move(values);
}

// The std::get cannot fail here, since at has already compared the type.
int PropertySet::getInt(const std::string& name, int index) const {
  return std::get<int>(at(name, PropertyType::Int, index));
}

double PropertySet::getDouble(const std::string& name, int index) const {
  return std::get<double>(at(name, PropertyType::Double, index));
}

// Returns a copy, which stays valid when the property changes later, unlike the pointer that
// propGetString gives out.
std::string PropertySet::getString(const std::string& name, int index) const {
  return std::get<std::string>(at(name, PropertyType::String, index));
}

void* PropertySet::getPointer(const std::string& name, int index) const {
  return std::get<void*>(at(name, PropertyType::Pointer, index));
}

// Copies the values out in index order; an empty property gives an empty vector, a missing one
// throws from the map's at.
std::vector<int> PropertySet::ints(const std::string& name) const {
  const Property& property = properties_.at(name);
  if (property.type != PropertyType::Int) throw std::out_of_range("property " + name + " is not int");
  return unwrap<int>(property.values);
}

std::vector<double> PropertySet::doubles(const std::string& name) const {
  const Property& property = properties_.at(name);
  if (property.type != PropertyType::Double) throw std::out_of_range("property " + name + " is not double");
  return unwrap<double>(property.values);
}

std::vector<std::string> PropertySet::strings(const std::string& name) const {
  const Property& property = properties_.at(name);
  if (property.type != PropertyType::String) throw std::out_of_range("property " + name + " is not string");
  return unwrap<std::string>(property.values);
}

void PropertySet::setInt(const std::string& name, int value, int index) {
  put(name, PropertyType::Int, value, index);
}

void PropertySet::setDouble(const std::string& name, double value, int index) {
  put(name, PropertyType::Double, value, index);
}

void PropertySet::setString(const std::string& name, const std::string& value, int index) {
  put(name, PropertyType::String, value, index);
}

void PropertySet::setPointer(const std::string& name, void* value, int index) {
  put(name, PropertyType::Pointer, value, index);
}

void PropertySet::setInts(const std::string& name, std::vector<int> values) {
  putAll(name, PropertyType::Int, wrap(std::move(values)));
}

void PropertySet::setDoubles(const std::string& name, std::vector<double> values) {
  putAll(name, PropertyType::Double, wrap(std::move(values)));
}

// Unlike put, this never declares a property and respects the variable flag. The checks run in a
// fixed order, so an unknown name is reported before a wrong type, and a wrong type before a bad
// index. The name must not be null, which guarded ensures for the suite functions.
OfxStatus PropertySet::suiteSet(PropertyType type, const char* name, int index, PropertyValue value) {
  // The map's std::less<> comparator allows a lookup by string_view without building a
  // std::string.
  auto found = properties_.find(std::string_view(name));
  if (found == properties_.end()) return kOfxStatErrUnknown;
  Property& property = found->second;
  if (property.type != type) return kOfxStatErrValue;
  if (index < 0) return kOfxStatErrBadIndex;
  const auto slot = static_cast<std::size_t>(index);
  if (slot >= property.values.size()) {
    if (!property.variable) return kOfxStatErrBadIndex;
    // Slots between the old end and the new one get blanks: writing index 3 of a one-value
    // property makes four values, with 1 and 2 blank.
    property.values.resize(slot + 1, blank(type));
  }
  property.values[slot] = std::move(value);
  return kOfxStatOK;
}

// A variable property takes the new list as it is, so its dimension may grow, shrink or become
// zero. A fixed one keeps its dimension.
OfxStatus PropertySet::suiteSetN(PropertyType type, const char* name, std::vector<PropertyValue> values) {
  auto found = properties_.find(std::string_view(name));
  if (found == properties_.end()) return kOfxStatErrUnknown;
  Property& property = found->second;
  if (property.type != type) return kOfxStatErrValue;
  if (property.variable) {
    property.values = std::move(values);
    return kOfxStatOK;
  }
  // Refused before anything is written, so a list that is too long changes nothing. A shorter one
  // overwrites only the front: {9, 8} written to {1, 2, 3, 4} leaves {9, 8, 3, 4}.
  if (values.size() > property.values.size()) return kOfxStatErrBadIndex;
  for (std::size_t i = 0; i < values.size(); ++i) property.values[i] = std::move(values[i]);
  return kOfxStatOK;
}

// On success value points into the property, so the caller must use it before the property
// changes; on failure it is left alone.
OfxStatus PropertySet::suiteGet(PropertyType type, const char* name, int index,
                                const PropertyValue*& value) const {
  auto found = properties_.find(std::string_view(name));
  if (found == properties_.end()) return kOfxStatErrUnknown;
  const Property& property = found->second;
  if (property.type != type) return kOfxStatErrValue;
  if (index < 0 || static_cast<std::size_t>(index) >= property.values.size()) return kOfxStatErrBadIndex;
  value = &property.values[static_cast<std::size_t>(index)];
  return kOfxStatOK;
}

// The count may be smaller than the dimension, which yields the first count values; a larger or
// negative one is refused. Zero succeeds with an empty list.
OfxStatus PropertySet::suiteGetN(PropertyType type, const char* name, int count,
                                 std::vector<const PropertyValue*>& values) const {
  auto found = properties_.find(std::string_view(name));
  if (found == properties_.end()) return kOfxStatErrUnknown;
  const Property& property = found->second;
  if (property.type != type) return kOfxStatErrValue;
  if (count < 0 || static_cast<std::size_t>(count) > property.values.size()) return kOfxStatErrBadIndex;
  values.clear();
  for (int i = 0; i < count; ++i) values.push_back(&property.values[static_cast<std::size_t>(i)]);
  return kOfxStatOK;
}

OfxStatus PropertySet::suiteReset(const char* name) {
  auto found = properties_.find(std::string_view(name));
  if (found == properties_.end()) return kOfxStatErrUnknown;
  // Restores the dimension as well as the values, so a variable property that has grown shrinks
  // back. It is a copy, which lets the reset be repeated.
  found->second.values = found->second.initial;
  return kOfxStatOK;
}

OfxStatus PropertySet::suiteDimension(const char* name, int& count) const {
  auto found = properties_.find(std::string_view(name));
  if (found == properties_.end()) return kOfxStatErrUnknown;
  count = static_cast<int>(found->second.values.size());
  return kOfxStatOK;
}

namespace {

// Every suite function: the lock, the handle check, an injected fault, and
// no exception across the C boundary.
template <class Body>
OfxStatus guarded(const char* function, OfxPropertySetHandle handle, const char* name, Body&& body) {
  try {
    // Held until the body returns, so the lookup and the change happen under one lock. It is taken
    // inside the try, so a failure to lock also becomes a status.
    std::lock_guard lock(suiteMutex());
    PropertySet* set = PropertySet::fromHandle(handle);
    if (!set) return kOfxStatErrBadHandle;
    if (!name) return kOfxStatErrUnknown;
    if (auto status = set->session().injected(function, name, handle)) return *status;
    return body(*set);
  } catch (const std::bad_alloc&) {
    // For instance when a write far past the end of a variable property cannot get its memory.
    return kOfxStatErrMemory;
  } catch (...) {
    return kOfxStatFailed;
  }
}

// Only the pointer is stored; what it points at is neither copied nor freed here.
OfxStatus propSetPointer(OfxPropertySetHandle h, const char* name, int index, void* value) {
  return guarded("propSetPointer", h, name,
                 [&](PropertySet& set) { return set.suiteSet(PropertyType::Pointer, name, index, value); });
}

OfxStatus propSetString(OfxPropertySetHandle h, const char* name, int index, const char* value) {
  return guarded("propSetString", h, name, [&](PropertySet& set) {
    // Building a std::string from null is undefined, so null is refused first. The text is then
    // copied, and the plug-in's buffer need not outlive the call.
    if (!value) return kOfxStatErrValue;
    return set.suiteSet(PropertyType::String, name, index, std::string(value));
  });
}

OfxStatus propSetDouble(OfxPropertySetHandle h, const char* name, int index, double value) {
  return guarded("propSetDouble", h, name,
                 [&](PropertySet& set) { return set.suiteSet(PropertyType::Double, name, index, value); });
}

OfxStatus propSetInt(OfxPropertySetHandle h, const char* name, int index, int value) {
  return guarded("propSetInt", h, name,
                 [&](PropertySet& set) { return set.suiteSet(PropertyType::Int, name, index, value); });
}

// The array is converted completely before the set is touched, so a null string in the middle
// leaves the property unchanged. A count of zero may come with a null array: it empties a variable
// property and leaves a fixed one as it is.
template <class T, class Convert>
OfxStatus setN(const char* function, OfxPropertySetHandle h, const char* name, int count, const T* values,
               PropertyType type, Convert convert) {
  return guarded(function, h, name, [&](PropertySet& set) {
    if (count < 0) return kOfxStatErrBadIndex;
    if (count > 0 && !values) return kOfxStatErrValue;
    std::vector<PropertyValue> converted;
    for (int i = 0; i < count; ++i) {
      // Only strings have an element that cannot be stored. A null pointer or a zero number is a
      // valid value, so the test must not be applied to those types.
      if constexpr (std::is_same_v<T, const char*>) {
        if (!values[i]) return kOfxStatErrValue;
      }
      converted.push_back(convert(values[i]));
    }
    return set.suiteSetN(type, name, std::move(converted));
  });
}

OfxStatus propSetPointerN(OfxPropertySetHandle h, const char* name, int count, void* const* values) {
  return setN("propSetPointerN", h, name, count, values, PropertyType::Pointer,
              [](void* value) { return PropertyValue(value); });
}

OfxStatus propSetStringN(OfxPropertySetHandle h, const char* name, int count, const char* const* values) {
  return setN("propSetStringN", h, name, count, values, PropertyType::String,
              [](const char* value) { return PropertyValue(std::string(value)); });
}

OfxStatus propSetDoubleN(OfxPropertySetHandle h, const char* name, int count, const double* values) {
  return setN("propSetDoubleN", h, name, count, values, PropertyType::Double,
              [](double value) { return PropertyValue(value); });
}

OfxStatus propSetIntN(OfxPropertySetHandle h, const char* name, int count, const int* values) {
  return setN("propSetIntN", h, name, count, values, PropertyType::Int,
              [](int value) { return PropertyValue(value); });
}

// The shared body of the single-value getters. The result is written only on kOfxStatOK, so the
// plug-in's variable keeps its old content after any failure.
template <class T, class Convert>
OfxStatus get(const char* function, OfxPropertySetHandle h, const char* name, int index, T* out,
              PropertyType type, Convert convert) {
  return guarded(function, h, name, [&](PropertySet& set) {
    if (!out) return kOfxStatErrValue;
    const PropertyValue* value = nullptr;
    OfxStatus status = set.suiteGet(type, name, index, value);
    if (status == kOfxStatOK) *out = convert(*value);
    return status;
  });
}

// These converters run only after suiteGet or suiteGetN has matched the type, so their std::get
// finds the alternative it asks for.
void* pointerOf(const PropertyValue& value) { return std::get<void*>(value); }
// The text lives in the property until it next changes, which is longer than
// the standard promises.
char* textOf(const PropertyValue& value) { return const_cast<char*>(std::get<std::string>(value).c_str()); }
double doubleOf(const PropertyValue& value) { return std::get<double>(value); }
int intOf(const PropertyValue& value) { return std::get<int>(value); }

OfxStatus propGetPointer(OfxPropertySetHandle h, const char* name, int index, void** out) {
  return get("propGetPointer", h, name, index, out, PropertyType::Pointer, pointerOf);
}

// The plug-in receives a pointer to the property's own text, not a copy, and must neither free it
// nor write through it.
OfxStatus propGetString(OfxPropertySetHandle h, const char* name, int index, char** out) {
  return get("propGetString", h, name, index, out, PropertyType::String, textOf);
}

OfxStatus propGetDouble(OfxPropertySetHandle h, const char* name, int index, double* out) {
  return get("propGetDouble", h, name, index, out, PropertyType::Double, doubleOf);
}

OfxStatus propGetInt(OfxPropertySetHandle h, const char* name, int index, int* out) {
  return get("propGetInt", h, name, index, out, PropertyType::Int, intOf);
}

// All values are gathered before the first is written, so a refused count leaves the output array
// untouched. The array must have room for count elements.
template <class T, class Convert>
OfxStatus getN(const char* function, OfxPropertySetHandle h, const char* name, int count, T* out,
               PropertyType type, Convert convert) {
  return guarded(function, h, name, [&](PropertySet& set) {
    // A negative count passes this test and is refused by suiteGetN with kOfxStatErrBadIndex.
    if (count > 0 && !out) return kOfxStatErrValue;
    std::vector<const PropertyValue*> values;
    OfxStatus status = set.suiteGetN(type, name, count, values);
    if (status == kOfxStatOK)
      for (std::size_t i = 0; i < values.size(); ++i) out[i] = convert(*values[i]);
    return status;
  });
}

OfxStatus propGetPointerN(OfxPropertySetHandle h, const char* name, int count, void** out) {
  return getN("propGetPointerN", h, name, count, out, PropertyType::Pointer, pointerOf);
}

OfxStatus propGetStringN(OfxPropertySetHandle h, const char* name, int count, char** out) {
  return getN("propGetStringN", h, name, count, out, PropertyType::String, textOf);
}

OfxStatus propGetDoubleN(OfxPropertySetHandle h, const char* name, int count, double* out) {
  return getN("propGetDoubleN", h, name, count, out, PropertyType::Double, doubleOf);
}

OfxStatus propGetIntN(OfxPropertySetHandle h, const char* name, int count, int* out) {
  return getN("propGetIntN", h, name, count, out, PropertyType::Int, intOf);
}

OfxStatus propReset(OfxPropertySetHandle h, const char* name) {
  return guarded("propReset", h, name, [&](PropertySet& set) { return set.suiteReset(name); });
}

OfxStatus propGetDimension(OfxPropertySetHandle h, const char* name, int* count) {
  return guarded("propGetDimension", h, name, [&](PropertySet& set) {
    if (!count) return kOfxStatErrValue;
    return set.suiteDimension(name, *count);
  });
}

}  // namespace

// The table is a function-local static, so a plug-in may keep its address between calls.
const OfxPropertySuiteV1& propertySuite() {
  // The entries fill the struct by position, so their order has to follow the fields of
  // OfxPropertySuiteV1.
  static const OfxPropertySuiteV1 suite = {
      propSetPointer,  propSetString,  propSetDouble,  propSetInt,    propSetPointerN, propSetStringN,
      propSetDoubleN,  propSetIntN,    propGetPointer, propGetString, propGetDouble,   propGetInt,
      propGetPointerN, propGetStringN, propGetDoubleN, propGetIntN,   propReset,       propGetDimension,
  };
  return suite;
}

}  // namespace testhost
