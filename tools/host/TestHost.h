#pragma once

// A small OpenFX host for tests and tools: it opens a plug-in binary, serves
// the property, parameter, image-effect and progress suites from memory, and
// sends the plug-in its actions through the exported entry points only.

#include <list>
#include <map>
#include <memory>
#include <string>

#include "plugin/OfxApi.h"
#include "tools/host/Effects.h"
#include "tools/host/Images.h"
#include "tools/host/Parameters.h"
#include "tools/host/PropertySet.h"
#include "tools/host/Session.h"

namespace testhost {

class Host {
 public:
  // Opens the binary (or the binary inside a NAME.ofx.bundle folder), calls
  // OfxSetHost when exported, checks plug-in `index` and hands it the host
  // record. Throws std::runtime_error when any of that fails. The binary is
  // closed again with the host, so the next host meets a fresh plug-in as
  // long as no two hosts hold the same binary at once.
  explicit Host(const std::string& path, int index = 0);
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host();

  // NAME.ofx.bundle/Contents/Linux-x86-64/NAME.ofx for a bundle folder.
  static std::string binaryPath(const std::string& bundle);

  const OfxPlugin& plugin() const { return *plugin_; }

  // The record the plug-in received; a test may null its fetchSuite.
  OfxHost& record() { return record_; }
  // From then on fetchSuite answers null for that suite and version.
  void withholdSuite(const std::string& name, int version = 1) { session_.withholdSuite(name, version); }
  // The suites fetchSuite hands out; a test may null any member before load.
  Suites& suites() { return session_.suites(); }

  Session& session() { return session_; }
  void fail(Fault fault) { session_.addFault(std::move(fault)); }
  // The time paramGetValue and paramSetValue work at.
  void setTime(OfxTime time) { session_.setTime(time); }

  OfxStatus load();
  OfxStatus unload();
  OfxStatus describe();
  // A fresh descriptor in the context, replacing an earlier one.
  OfxStatus describeInContext(const std::string& context, const ArgsEdit& edit = {});
  // Any action on any handle, with the plug-in's own entry point.
  OfxStatus action(const char* name, const void* handle, PropertySet* inArgs, PropertySet* outArgs);

  // Throws std::out_of_range before the matching describe action.
  Effect& descriptor() const;
  Effect& contextDescriptor(const std::string& context) const;

  // An instance built from the context's descriptor, not yet announced to
  // the plug-in: give it images and values, then call create(). It lives as
  // long as the host.
  Instance& instantiate(const std::string& context);

 private:
  Session session_;  // first: every other member's objects point into it
  void* library_ = nullptr;
  const OfxPlugin* plugin_ = nullptr;
  PropertySet properties_;
  OfxHost record_{};
  std::unique_ptr<Effect> descriptor_;
  std::map<std::string, std::unique_ptr<Effect>> contexts_;
  std::list<Instance> instances_;
};

}  // namespace testhost
