#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "plugin/OfxApi.h"
#include "tools/host/Session.h"

namespace testhost {

enum class PropertyType { Int, Double, String, Pointer };

using PropertyValue = std::variant<int, double, std::string, void*>;

// A typed property set as a standard host keeps one: the plug-in may only
// touch the properties declared for the set, with their own type, and a
// fixed-dimension property refuses indices beyond its size.
class PropertySet {
 public:
  explicit PropertySet(Session& session);
  PropertySet(const PropertySet& other);
  PropertySet& operator=(const PropertySet& other);
  ~PropertySet();

  OfxPropertySetHandle handle() const;
  Session& session() const { return *session_; }
  // Null unless the handle is a live property set.
  static PropertySet* fromHandle(const void* handle);

  // Declarations. A variable property grows when the plug-in writes past its
  // end; a fixed one keeps the size of its initial values.
  void defineInt(const std::string& name, std::vector<int> values, bool variable = false);
  void defineDouble(const std::string& name, std::vector<double> values, bool variable = false);
  void defineString(const std::string& name, std::vector<std::string> values, bool variable = false);
  void definePointer(const std::string& name, std::vector<void*> values, bool variable = false);

  bool has(const std::string& name) const;
  // Removes the property, so the plug-in meets a host that does not know it.
  void erase(const std::string& name);
  int dimension(const std::string& name) const;

  // Test-side access, without faults and without logging. Getters throw
  // std::out_of_range for a missing property, another type or a bad index;
  // setters declare a missing property as variable.
  int getInt(const std::string& name, int index = 0) const;
  double getDouble(const std::string& name, int index = 0) const;
  std::string getString(const std::string& name, int index = 0) const;
  void* getPointer(const std::string& name, int index = 0) const;
  std::vector<int> ints(const std::string& name) const;
  std::vector<double> doubles(const std::string& name) const;
  std::vector<std::string> strings(const std::string& name) const;
  void setInt(const std::string& name, int value, int index = 0);
  void setDouble(const std::string& name, double value, int index = 0);
  void setString(const std::string& name, const std::string& value, int index = 0);
  void setPointer(const std::string& name, void* value, int index = 0);
  void setInts(const std::string& name, std::vector<int> values);
  void setDoubles(const std::string& name, std::vector<double> values);

  // The property suite's view: the standard's checks and statuses.
  OfxStatus suiteSet(PropertyType type, const char* name, int index, PropertyValue value);
  OfxStatus suiteSetN(PropertyType type, const char* name, std::vector<PropertyValue> values);
  OfxStatus suiteGet(PropertyType type, const char* name, int index, const PropertyValue*& value) const;
  OfxStatus suiteGetN(PropertyType type, const char* name, int count,
                      std::vector<const PropertyValue*>& values) const;
  OfxStatus suiteReset(const char* name);
  OfxStatus suiteDimension(const char* name, int& count) const;

 private:
  struct Property {
    PropertyType type;
    bool variable;
    std::vector<PropertyValue> values;
    std::vector<PropertyValue> initial;
  };

  void define(const std::string& name, PropertyType type, std::vector<PropertyValue> values, bool variable);
  const PropertyValue& at(const std::string& name, PropertyType type, int index) const;
  void put(const std::string& name, PropertyType type, PropertyValue value, int index);
  void putAll(const std::string& name, PropertyType type, std::vector<PropertyValue> values);

  Session* session_;
  std::map<std::string, Property, std::less<>> properties_;
};

const OfxPropertySuiteV1& propertySuite();

}  // namespace testhost
