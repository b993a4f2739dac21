#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/OfxApi.h"
#include "tools/host/PropertySet.h"
#include "tools/host/Session.h"

namespace testhost {

class ParamSet;

// How a parameter type's values travel through the variadic calls.
enum class ValueKind { None, Int, Double, String };

// One parameter: its descriptor properties and, in an instance, its value
// with optional keyframes. Numbers of every kind are kept as doubles; an
// integer kind holds whole numbers only.
class Param {
 public:
  Param(ParamSet& owner, std::string type, std::string name);
  // The instance's copy of a descriptor, holding the declared default.
  Param(ParamSet& owner, const Param& descriptor);
  Param(const Param&) = delete;
  Param& operator=(const Param&) = delete;
  ~Param();

  OfxParamHandle handle() const;
  static Param* fromHandle(const void* handle);

  const std::string& name() const { return name_; }
  const std::string& type() const { return type_; }
  ValueKind kind() const { return kind_; }
  int components() const { return components_; }
  PropertySet& props() { return props_; }
  const PropertySet& props() const { return props_; }
  ParamSet& owner() const { return *owner_; }

  // The value without keys; with keys the value at a time follows the keys.
  const std::vector<double>& value() const { return value_; }
  // Linear between keys for double kinds, the last key at or before the time
  // for integer kinds, the nearest end key outside them.
  std::vector<double> valueAt(OfxTime time) const;
  // Throws std::invalid_argument for a wrong component count.
  void setValue(std::vector<double> values);
  const std::string& text() const { return text_; }
  void setText(std::string text) { text_ = std::move(text); }

  const std::map<OfxTime, std::vector<double>>& keys() const { return keys_; }
  void setKey(OfxTime time, std::vector<double> values);
  bool deleteKey(OfxTime time);
  void deleteAllKeys() { keys_.clear(); }

 private:
  void checkCount(const std::vector<double>& values) const;

  ParamSet* owner_;
  std::string type_;
  std::string name_;
  ValueKind kind_ = ValueKind::None;
  int components_ = 0;
  PropertySet props_;
  std::vector<double> value_;
  std::string text_;
  std::map<OfxTime, std::vector<double>> keys_;
};

// The parameters of a descriptor in context, or of an instance.
class ParamSet {
 public:
  ParamSet(Session& session, bool descriptor);
  // An instance's set, built from the descriptor's parameters in their order.
  ParamSet(Session& session, const ParamSet& descriptor);
  ParamSet(const ParamSet&) = delete;
  ParamSet& operator=(const ParamSet&) = delete;
  ~ParamSet();

  OfxParamSetHandle handle() const;
  static ParamSet* fromHandle(const void* handle);

  Session& session() const { return *session_; }
  bool isDescriptor() const { return descriptor_; }
  PropertySet& props() { return props_; }
  const std::vector<std::unique_ptr<Param>>& params() const { return params_; }
  Param* find(std::string_view name) const;
  // Throws std::out_of_range for an unknown name.
  Param& get(std::string_view name) const;

  // The standard's definition rules: a descriptor only, one name per
  // parameter of any type, a known and supported type.
  OfxStatus define(const char* type, const char* name, Param*& defined);

 private:
  Session* session_;
  bool descriptor_;
  PropertySet props_;
  std::vector<std::unique_ptr<Param>> params_;
};

const OfxParameterSuiteV1& parameterSuite();

}  // namespace testhost
