#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/OfxApi.h"
#include "tools/host/Images.h"
#include "tools/host/Parameters.h"
#include "tools/host/PropertySet.h"
#include "tools/host/Session.h"

namespace testhost {

enum class EffectRole { Descriptor, ContextDescriptor, Instance };

// What the plug-in sees behind an image-effect handle: the descriptor of
// describe, a descriptor in one context, or an instance.
class Effect {
 public:
  Effect(Session& session, EffectRole role);
  // A descriptor in context starts from the plug-in descriptor's properties.
  Effect(Session& session, const Effect& descriptor, const std::string& context);
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;
  virtual ~Effect();

  OfxImageEffectHandle handle() const;
  static Effect* fromHandle(const void* handle);

  EffectRole role() const { return role_; }
  Session& session() const { return *session_; }
  PropertySet& props() { return props_; }
  const PropertySet& props() const { return props_; }
  ParamSet& params() { return *params_; }
  const ParamSet& params() const { return *params_; }
  // Throws std::out_of_range for an unknown name.
  Param& param(std::string_view name) const { return params_->get(name); }

  const std::vector<std::unique_ptr<Clip>>& clips() const { return clips_; }
  Clip* findClip(std::string_view name) const;
  // Throws std::out_of_range for an unknown name.
  Clip& clip(std::string_view name) const;
  // The standard's rule: descriptors in context only, one clip per name.
  OfxStatus defineClip(const char* name, Clip*& defined);

 protected:
  Session* session_;
  EffectRole role_;
  PropertySet props_;
  std::unique_ptr<ParamSet> params_;
  std::vector<std::unique_ptr<Clip>> clips_;
};

// The out-arguments of one action together with its status.
struct Reply {
  OfxStatus status;
  PropertySet outArgs;
};

// A change made to an action's in-arguments before the plug-in sees them,
// for tests of hosts that leave something out or send odd values.
using ArgsEdit = std::function<void(PropertySet& inArgs)>;

// One use of the effect: clips with images, parameters with values, and the
// actions a host sends to an instance.
class Instance : public Effect {
 public:
  Instance(Session& session, OfxPluginEntryPoint entry, const Effect& contextDescriptor);
  // Destroys the plug-in's side of a created instance.
  ~Instance() override;

  OfxStatus create();
  // A destroy that fails while the instance data still names a record leaves
  // the instance created, as a host whose property refused the clear holds
  // the plug-in's pointer: the host's own teardown destroys it again.
  OfxStatus destroy();
  bool created() const { return created_; }
  // Before create: a host that does not offer this clip.
  void removeClip(std::string_view name);

  // Parameter values as a user or a project would set them; each throws
  // std::out_of_range for an unknown name and std::invalid_argument for a
  // wrong component count.
  void setValue(std::string_view name, std::vector<double> values);
  void setValue(std::string_view name, double value) { setValue(name, std::vector<double>{value}); }
  void setKey(std::string_view name, OfxTime time, std::vector<double> values);
  std::vector<double> value(std::string_view name, OfxTime time) const;

  // Actions. Each builds the in-arguments a standard host sends, lets an
  // edit change them, and answers the status with the out-arguments.
  Reply render(OfxTime time, OfxRectI window, OfxPointD scale = {1, 1}, const ArgsEdit& edit = {});
  Reply isIdentity(OfxTime time, OfxRectI window, OfxPointD scale = {1, 1}, const ArgsEdit& edit = {});
  Reply regionOfDefinition(OfxTime time, OfxPointD scale = {1, 1}, const ArgsEdit& edit = {});
  Reply regionsOfInterest(OfxTime time, OfxRectD region, OfxPointD scale = {1, 1}, const ArgsEdit& edit = {});
  Reply clipPreferences();
  Reply instanceChanged(const std::string& name, const std::string& reason, OfxTime time = 0,
                        const std::string& type = kOfxTypeParameter, const ArgsEdit& edit = {});
  // Any other action, with empty in-arguments (or none).
  Reply call(const std::string& action, bool withInArgs = true, const ArgsEdit& edit = {});

  // The host's answer to abort: called with the 1-based number of the query
  // on this instance, outside the host's lock. Without one the answer is no.
  void setAbort(std::function<bool(unsigned query)> abort) { abort_ = std::move(abort); }
  unsigned abortQueries() const { return abortQueries_; }
  bool askAbort();

  // The host's side of the progress suite: called with each fraction the
  // plug-in reports, outside the host's lock; false asks the plug-in to stop.
  // Without one every report is taken and the plug-in goes on.
  void setProgress(std::function<bool(double fraction)> progress) { progress_ = std::move(progress); }
  bool reportProgress(double fraction);

  // What the plug-in stored as its instance data.
  void* instanceData() const { return props_.getPointer(kOfxPropInstanceData); }

 private:
  Reply send(const char* action, PropertySet* inArgs, PropertySet outArgs, bool withOutArgs);
  PropertySet timedArgs(OfxTime time, OfxPointD scale) const;
  PropertySet windowArgs(OfxTime time, OfxRectI window, OfxPointD scale) const;

  OfxPluginEntryPoint entry_;
  bool created_ = false;
  std::function<bool(unsigned)> abort_;
  unsigned abortQueries_ = 0;
  std::function<bool(double)> progress_;
};

const OfxImageEffectSuiteV1& imageEffectSuite();

}  // namespace testhost
