/*
 * Drives the plug-in through one host session whose course is chosen by the input's bytes, and
 * collects the rules it broke. The bytes decide which suites and calls fail, how the images,
 * parameters and arguments are bent, and which actions run. After each action the recorded calls
 * and the images are checked, and then the record is cleared, so checks that need it must come
 * first. A plug-in may answer a failure; it breaks a rule by an unknown status, a kept image, a
 * stray write or bad progress. The bundle can be pinned beforehand, so that it stays loaded
 * between cases.
 */
#include "tools/fuzz/HostCase.h"

#include <dlfcn.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <string_view>

#include "tools/host/TestHost.h"

namespace orreluxfuzz {

namespace {

using testhost::Fault;
using testhost::Image;
using testhost::ImageLayout;
using testhost::Instance;
using testhost::PropertySet;

// The case's bytes, read front to back. Past the end every read is 0, which
// every choice below takes as "as a well-behaved host would".
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // Reading stops at the end without an error, so an input of any length, even an empty one, is a
  // whole case.
  unsigned byte() { return at_ < size_ ? data_[at_++] : 0; }
  // 0 to count - 1.
  unsigned below(unsigned count) { return count == 0 ? 0 : byte() % count; }
  // True for about per256 of the byte values, never once the bytes are spent.
  bool bend(unsigned per256) { return byte() >= 256 - per256; }

  template <class T, std::size_t N>
  const T& pick(const T (&options)[N]) {
    // The result refers into the caller's list. A braced list lives just until the end of the full
    // expression, so callers copy the value or use it at once. Spent bytes pick the first entry,
    // which is why the normal value stands first in the lists that are drawn from without a bend.
    return options[below(N)];
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double subnormal = std::numeric_limits<double>::denorm_min();

// nan makes every comparison but != false, so a range check written as "refuse if too large" would
// let it through.
constexpr double oddDoubles[] = {nan, inf, -inf, 0.0, -0.0,   subnormal, -1.0, 1e300, -1e300, 1e9 + 1,
                                 1e9, 3e9, 0.5,  2.0, 1e-300, 16.0,      17.0, 1e6,   -1e6,   4.5e15};
constexpr int oddInts[] = {
    0,       -1, 1,  std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 2, 3, -2, 1 << 24,
    1 << 30, 7,  100};
constexpr const char* oddStrings[] = {"",
                                      "OfxNoSuchValue",
                                      kOfxImageComponentRGBA,
                                      kOfxImageComponentAlpha,
                                      kOfxBitDepthByte,
                                      kOfxBitDepthHalf,
                                      kOfxImageFieldLower,
                                      kOfxImageUnPreMultiplied,
                                      kOfxImageOpaque,
                                      kOfxChangeUserEdited};

// The statuses a host may answer instead of doing a call, success without
// doing it among them.
constexpr OfxStatus hostStatuses[] = {
    kOfxStatOK,
    kOfxStatFailed,
    kOfxStatErrFatal,
    kOfxStatErrUnknown,
    kOfxStatErrMissingHostFeature,
    kOfxStatErrUnsupported,
    kOfxStatErrExists,
    kOfxStatErrFormat,
    kOfxStatErrMemory,
    kOfxStatErrBadHandle,
    kOfxStatErrBadIndex,
    kOfxStatErrValue,
    kOfxStatReplyYes,
    kOfxStatReplyNo,
    kOfxStatReplyDefault,
};

// Every suite call the plug-in makes that can answer a status. Releasing an
// image is left alone: a host that refuses it keeps the image itself.
constexpr const char* suiteFunctions[] = {
    "propSetPointer",      "propSetString",  "propSetDouble",
    "propSetInt",          "propSetDoubleN", "propSetIntN",
    "propGetPointer",      "propGetString",  "propGetDouble",
    "propGetInt",          "propGetDoubleN", "propGetIntN",
    "paramDefine",         "paramGetHandle", "paramGetValue",
    "paramGetValueAtTime", "paramSetValue",  "paramDeleteAllKeys",
    "paramEditBegin",      "paramEditEnd",   "getPropertySet",
    "getParamSet",         "clipDefine",     "clipGetHandle",
    "clipGetPropertySet",  "clipGetImage",   "clipGetRegionOfDefinition",
    "progressStart",       "progressUpdate", "progressEnd",
};

constexpr const char* faultNames[] = {
    "",
    kOfxPropTime,
    kOfxImagePropData,
    kOfxImagePropBounds,
    kOfxImagePropRowBytes,
    kOfxImageEffectPropComponents,
    kOfxImageEffectPropPixelDepth,
    kOfxImageEffectPropRenderScale,
    kOfxImageEffectPropRenderWindow,
    kOfxImagePropPixelAspectRatio,
    kOfxPropInstanceData,
    kOfxImageClipPropConnected,
    kOfxImageEffectPropPreMultiplication,
    kOfxImageEffectPropFrameRate,
    kOfxImageEffectPropContext,
    kOfxPropChangeReason,
    kOfxPropName,
    kOfxImageEffectPropRegionOfDefinition,
    "preset",
    "radius",
    "kind",
    "sea",
    "ringColor",
    "output",
    "Source",
    "Output",
    "Mask",
};

// A property bent out of shape: gone, of another type, of another
// dimension, or holding a value no sane host sends.
void bendProperty(Bytes& in, PropertySet& set, const std::string& name) {
  // Drawn before the switch, so the byte is used up even when the property is erased. Zero leaves
  // a property without values, and 5 is more than the four that a rectangle needs.
  const unsigned count = in.pick({0u, 1u, 1u, 2u, 4u, 5u});
  switch (in.below(5)) {
    case 0:
      set.erase(name);
      break;
    case 1: {
      std::vector<int> values;
      for (unsigned i = 0; i < count; ++i) values.push_back(in.pick(oddInts));
      set.defineInt(name, values);
      break;
    }
    case 2: {
      std::vector<double> values;
      for (unsigned i = 0; i < count; ++i) values.push_back(in.pick(oddDoubles));
      set.defineDouble(name, values);
      break;
    }
    case 3: {
      std::vector<std::string> values;
      for (unsigned i = 0; i < count; ++i) values.push_back(in.pick(oddStrings));
      set.defineString(name, values);
      break;
    }
    default:
      // Null pointers alone, in any number: a made-up address would crash the plug-in without
      // showing a broken rule.
      set.definePointer(name, std::vector<void*>(count, nullptr));
      break;
  }
}

// Bends each named property of the set with a small chance.
void bendSome(Bytes& in, PropertySet& set, std::initializer_list<const char*> names, unsigned per256) {
  for (const char* name : names) {
    // A byte is read for each name whether or not it is bent; a bent one reads more.
    if (in.bend(per256)) bendProperty(in, set, name);
  }
}

// The bytes are read when the host calls the function back, not here, so they come after the ones
// drawn for the action's time, window and scale. It holds a reference to the reader, which must
// outlive it.
std::function<void(PropertySet&)> argsBender(Bytes& in, std::vector<const char*> names) {
  return [&in, names = std::move(names)](PropertySet& args) {
    for (const char* name : names) {
      if (in.bend(8)) bendProperty(in, args, name);
    }
  };
}

double oddOr(Bytes& in, double plain, unsigned per256) {
  // Uses one byte for the plain value and two for an odd one.
  return in.bend(per256) ? in.pick(oddDoubles) : plain;
}

// An image whose layout is honest (the memory really is what the bounds,
// rows and components say) but whose shape, padding and direction vary.
ImageLayout imageLayout(Bytes& in, OfxRectI frame, bool maskClip) {
  ImageLayout shape;
  shape.bounds = frame;
  if (in.bend(40)) {
    // Each edge moves by -2 to 2 on its own: below(5) gives 0 to 4, less 2.
    shape.bounds.x1 += static_cast<int>(in.below(5)) - 2;
    shape.bounds.y1 += static_cast<int>(in.below(5)) - 2;
    shape.bounds.x2 += static_cast<int>(in.below(5)) - 2;
    shape.bounds.y2 += static_cast<int>(in.below(5)) - 2;
    // Keeps at least one column. The frames from prepare are at least 8 by 6, where the edges
    // cannot meet (2 against 6 across, 2 against 4 up), so this guards a smaller frame.
    if (shape.bounds.x2 <= shape.bounds.x1) shape.bounds.x2 = shape.bounds.x1 + 1;
    if (shape.bounds.y2 <= shape.bounds.y1) shape.bounds.y2 = shape.bounds.y1 + 1;
  }
  // Repeats are weights: a mask has one component half the time, other clips have four in three
  // draws out of four.
  shape.components = maskClip ? in.pick({1, 1, 4, 3}) : in.pick({4, 4, 4, 3});
  if (in.bend(40)) shape.rowPadding = 4 * static_cast<int>(in.below(9));
  shape.bottomUp = in.bend(40);
  shape.premultiplication =
      in.pick({kOfxImagePreMultiplied, kOfxImageUnPreMultiplied, kOfxImageOpaque, kOfxImagePreMultiplied});
  if (in.bend(8)) shape.pixelAspect = in.pick({0.5, 2.0, 0.0, subnormal, nan, 1e9});
  if (in.bend(8)) shape.renderScale = {in.pick({0.5, 1.0, 0.0, subnormal, nan}), in.pick({0.5, 1.0, 0.0})};
  if (in.bend(6)) shape.field = in.pick({kOfxImageFieldLower, kOfxImageFieldBoth, ""});
  // None of these depths is wider than the four-byte float that the pixels really are, so the
  // description still asks for no more memory than there is.
  if (in.bend(6)) shape.depth = in.pick({kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthHalf, ""});
  return shape;
}

// Lies about an image that a plug-in can see through: they describe less
// memory than there is, or none, never more.
void bendImage(Bytes& in, Image& image, bool writable) {
  PropertySet& props = image.props();
  if (in.bend(6)) props.setPointer(kOfxImagePropData, nullptr);
  if (in.bend(6)) {
    // Zero, or rows shorter than their pixels, in the image's own direction.
    const ImageLayout& layout = image.layout();
    // The true length of a row in bytes. Eight RGBA pixels take 8 * 4 * 4 = 128, so the choices
    // below are 0, 124, 4 and 64, and a bottom-up image gets them negated to keep its direction.
    const int length = (layout.bounds.x2 - layout.bounds.x1) * layout.components * 4;
    const int shorter = in.pick({0, length - 4, 4, length / 2});
    props.setInt(kOfxImagePropRowBytes, image.rowBytes() < 0 ? -shorter : shorter);
  }
  if (in.bend(6)) {
    const OfxRectI b = image.layout().bounds;
    // Swapped left and right, swapped bottom and top, or no width at all. Bounds of 0, 0, 8, 6
    // become 8, 0, 0, 6 or 0, 6, 8, 0 or 0, 0, 0, 6.
    props.setInts(kOfxImagePropBounds,
                  in.pick({std::vector<int>{b.x2, b.y1, b.x1, b.y2}, std::vector<int>{b.x1, b.y2, b.x2, b.y1},
                           std::vector<int>{b.x1, b.y1, b.x1, b.y2}}));
  }
  if (in.bend(6)) {
    // RGBA is not among these, since it would claim four components for an image that may hold one
    // or three.
    props.setString(kOfxImageEffectPropComponents,
                    writable
                        ? in.pick({"", "OfxNoSuchValue", kOfxImageComponentAlpha, kOfxImageComponentNone})
                        : in.pick({"", "OfxNoSuchValue", kOfxImageComponentAlpha}));
  }
  if (in.bend(5)) props.setString(kOfxImageEffectPropPixelDepth, in.pick(oddStrings));
  if (in.bend(5)) props.setString(kOfxImageEffectPropPreMultiplication, in.pick(oddStrings));
  if (in.bend(5)) props.setDouble(kOfxImagePropPixelAspectRatio, in.pick(oddDoubles));
  if (in.bend(5))
    props.setDoubles(kOfxImageEffectPropRenderScale, {in.pick(oddDoubles), in.pick(oddDoubles)});
  // The layout properties may go missing or change type, never claim more
  // memory; the others may hold anything.
  if (in.bend(6)) {
    const char* name = in.pick({kOfxImagePropBounds, kOfxImagePropRowBytes, kOfxImagePropData,
                                kOfxImageEffectPropComponents, kOfxImageEffectPropPixelDepth});
    switch (in.below(3)) {
      case 0:
        props.erase(name);
        break;
      case 1:
        props.defineDouble(
            name, {in.pick(oddDoubles), in.pick(oddDoubles), in.pick(oddDoubles), in.pick(oddDoubles)});
        break;
      default:
        props.defineString(name, {in.pick({"", "OfxNoSuchValue", kOfxImageComponentNone, kOfxBitDepthByte})});
        break;
    }
  }
  bendSome(in, props, {kOfxImageEffectPropRenderScale, kOfxImagePropPixelAspectRatio, kOfxImagePropField}, 3);
}

std::vector<std::uint32_t> pixelBits(const Image& image) {
  // Bits instead of floats, so that an unchanged nan counts as equal and a change from 0 to -0
  // counts as a change. The order is row, column, component, and render walks the output in the
  // same order.
  std::vector<std::uint32_t> bits;
  const OfxRectI& b = image.layout().bounds;
  for (int y = b.y1; y < b.y2; ++y)
    for (int x = b.x1; x < b.x2; ++x)
      for (int c = 0; c < image.layout().components; ++c)
        bits.push_back(std::bit_cast<std::uint32_t>(image.pixel(x, y)[c]));
  return bits;
}

void fillPattern(Image& image) {
  // Values run from 0 to 16 * 0.05 = 0.8 at positive coordinates. The remainder keeps its sign, so
  // a moved image can start below zero: x = -2, y = -2 gives -6, or -0.3.
  const OfxRectI& b = image.layout().bounds;
  for (int y = b.y1; y < b.y2; ++y)
    for (int x = b.x1; x < b.x2; ++x)
      for (int c = 0; c < image.layout().components; ++c)
        image.pixel(x, y)[c] = 0.05f * static_cast<float>((x + 2 * y + 3 * c) % 17);
}

// A value the plug-in never writes: the output's own pixels.
constexpr float untouched = -7777.0f;

// Relies on the standard statuses being consecutive integers, from 0 for OK to 14 for the default
// reply.
bool knownStatus(OfxStatus status) { return status >= kOfxStatOK && status <= kOfxStatReplyDefault; }

// One case from load to unload. All choices come from the one reader, so adding or removing a draw
// shifts the meaning of every byte after it and changes what a stored input does.
class Run {
 public:
  Run(const std::string& bundle, Bytes& in) : in_(in), host_(bundle) {}

  CaseReport go() {
    // Before load, so that the plug-in meets missing suites and faults from its first call on.
    bendHost();
    expect("load", host_.load());
    expect("describe", host_.describe());
    // Spent bytes choose the filter context.
    const bool generalContext = in_.below(2) == 1;
    const char* context = generalContext ? kOfxImageEffectContextGeneral : kOfxImageEffectContextFilter;
    expect("describe in context",
           host_.describeInContext(context, argsBender(in_, {kOfxImageEffectPropContext})));
    Instance* effect = nullptr;
    try {
      effect = &host_.instantiate(context);
    } catch (const std::out_of_range&) {
      // No descriptor in the context: the host has nothing to instantiate.
    }
    if (effect) {
      // From here on checkImages looks at the clips as well. Before this there are no images to
      // look at.
      effect_ = effect;
      prepare(*effect, generalContext);
      expect("create instance", effect->create());
      // One to eight actions, so that even an empty input runs one.
      const unsigned actions = 1 + in_.below(8);
      for (unsigned i = 0; i < actions; ++i) act(*effect);
      // A fault may make this fail, and an earlier action may have destroyed the instance already.
      // Hence the second attempt below, once the faults are gone and if the instance still exists.
      expect("destroy instance", effect->destroy());
      // A host's own teardown, with nothing refused any more.
      host_.session().clearFaults();
      if (effect->created()) expect("destroy instance again", effect->destroy());
    }
    expect("unload", host_.unload());
    // A member is not moved on return by itself. This leaves the report empty, so go is for one
    // call per object.
    return std::move(report_);
  }

 private:
  void violation(std::string what) { report_.violations.push_back(std::move(what)); }

  // Success is not demanded: a failure is a fair answer to a bent host. Every action ends here,
  // because this is also where the images are checked and the record of calls is cleared.
  void expect(const std::string& action, OfxStatus status) {
    if (!knownStatus(status)) violation(action + " answered the unknown status " + std::to_string(status));
    checkImages(action);
  }

  void bendHost() {
    testhost::Suites& s = host_.suites();
    if (in_.bend(6))
      host_.withholdSuite(
          in_.pick({kOfxPropertySuite, kOfxParameterSuite, kOfxImageEffectSuite, kOfxProgressSuite}));
    if (in_.bend(6)) {
      // The suite is there but one of its functions is null, which differs from the withheld suite
      // above.
      switch (in_.below(5)) {
        case 0:
          s.imageEffect.abort = nullptr;
          break;
        case 1:
          s.property.propGetIntN = nullptr;
          break;
        case 2:
          s.parameter.paramDeleteAllKeys = nullptr;
          break;
        case 3:
          s.progressV1.progressUpdate = nullptr;
          break;
        default:
          s.imageEffect.clipReleaseImage = nullptr;
          break;
      }
    }
    // A quarter of the byte values bring one to three faults.
    const unsigned faults = in_.bend(64) ? 1 + in_.below(3) : 0;
    for (unsigned i = 0; i < faults; ++i) {
      Fault fault;
      fault.function = in_.pick(suiteFunctions);
      fault.name = in_.bend(128) ? in_.pick(faultNames) : "";
      fault.status = in_.pick(hostStatuses);
      // Success without doing the call is a lie a plug-in can see only in
      // a getter, whose outputs it presets; the instance pointer is the
      // host's own bookkeeping either way.
      const std::string_view f = fault.function;
      // propGetPointer is left out by name, so a fault that answers OK for it becomes a failure,
      // as for propSetInt. For paramGetValue the OK stands, and the plug-in has to cope with
      // outputs nobody wrote.
      const bool getter = (f.substr(0, 7) == "propGet" && f != "propGetPointer") ||
                          f.substr(0, 8) == "paramGet" || f.substr(0, 3) == "get" ||
                          f.substr(0, 7) == "clipGet";
      if (fault.status == kOfxStatOK && !getter) fault.status = kOfxStatFailed;
      // Three draws in four stay from 0 to 3, and the rest spread over 0 to 255, so both early and
      // late calls are reached.
      fault.skip = static_cast<int>(in_.below(4) == 0 ? in_.below(256) : in_.below(4));
      fault.times = in_.pick({1, 1, 2, -1});
      host_.fail(fault);
    }
  }

  void prepare(Instance& effect, bool generalContext) {
    // A tiny frame: a planet of a few pixels renders in well under a millisecond.
    const OfxRectI frame{0, 0, 8 + static_cast<int>(in_.below(9)), 6 + static_cast<int>(in_.below(7))};
    // 8 to 16 pixels wide and 6 to 12 high. Kept because window draws its rectangles from it
    // later.
    frame_ = frame;
    const std::pair<const char*, bool> clips[] = {{"Source", false}, {"Output", true}, {"Mask", false}};
    for (const auto& [name, writable] : clips) {
      testhost::Clip* clip = effect.findClip(name);
      if (!clip) continue;
      const bool maskClip = std::string_view(name) == "Mask";
      if (maskClip && !in_.bend(128)) continue;  // unconnected
      ImageLayout shape = imageLayout(in_, frame, maskClip);
      // A mask may have a size of its own, from 1 by 1 to 12 by 9, which need not cover the frame.
      if (maskClip && in_.bend(100))
        shape.bounds = {0, 0, 1 + static_cast<int>(in_.below(12)), 1 + static_cast<int>(in_.below(9))};
      Image& image = clip->setImage(shape);
      // The output starts out filled with the marker, so a write shows against it. Inputs get a
      // pattern in which neighbours differ.
      if (writable)
        image.fill(std::vector<float>(static_cast<std::size_t>(shape.components), untouched));
      else
        fillPattern(image);
      // Bends just the properties, while layout() keeps the true shape that the pixel checks go
      // by.
      bendImage(in_, image, writable);
      if (in_.bend(10))
        clip->setRegionOfDefinition(
            {oddOr(in_, 0, 128), oddOr(in_, 0, 128), oddOr(in_, 8, 128), oddOr(in_, 6, 128)});
      if (in_.bend(8)) clip->props().setDouble(kOfxImageEffectPropFrameRate, in_.pick(oddDoubles));
      if (in_.bend(8)) bendProperty(in_, clip->props(), kOfxImageClipPropConnected);
      if (in_.bend(6)) clip->removeImage();
    }
    if (generalContext && in_.bend(8)) effect.removeClip("Mask");
    if (in_.bend(4)) effect.removeClip(in_.pick({"Source", "Output"}));

    // Small, quick worlds by default; then any parameter may hold anything.
    const auto set = [&effect](const char* name, double value) {
      // A parameter the plug-in did not define is passed over.
      if (testhost::Param* p = effect.params().find(name)) p->setValue({value});
    };
    set("quality", 0);
    set("radius", 0.3);
    set("craters", 0);
    // Air, clouds, rings and moons only now and then: each adds passes.
    for (const char* costly : {"atmosphere", "clouds", "rings", "moonCount"}) {
      // Otherwise the parameter keeps the value it already has.
      if (!in_.bend(24)) set(costly, 0);
    }
    // Icy and volcanic worlds build a surface map, the costliest preparation.
    set("kind", in_.bend(16) ? in_.below(4) : in_.below(2));
    if (in_.bend(60)) set("output", 1);
    if (in_.bend(40)) set("preset", in_.below(22));
    const auto& params = effect.params().params();
    const unsigned bent = in_.bend(64) ? 1 + in_.below(4) : 0;
    for (unsigned i = 0; i < bent && !params.empty(); ++i) {
      testhost::Param& p = *params[in_.below(static_cast<unsigned>(params.size()))];
      // Skipped draws still count towards bent, so fewer parameters may change than were drawn.
      if (p.kind() != testhost::ValueKind::Double && p.kind() != testhost::ValueKind::Int) continue;
      std::vector<double> values(static_cast<std::size_t>(p.components()));
      // Half the time the ends of the declared range, which the renderer
      // must take; otherwise anything.
      const bool end = in_.bend(128);
      // Whether to use a limit is drawn once per parameter, but which limit is drawn per
      // component, so a colour may mix its lowest and highest values.
      for (std::size_t c = 0; c < values.size(); ++c) {
        const char* limit = in_.below(2) == 0 ? kOfxParamPropMin : kOfxParamPropMax;
        const PropertySet& props = p.props();
        const int index = static_cast<int>(c);
        if (end && props.has(limit) && props.dimension(limit) > index) {
          // A limit that cannot be read as a double throws past the continue, and the component
          // then gets an odd value below.
          try {
            values[c] = props.getDouble(limit, index);
            continue;
          } catch (const std::out_of_range&) {
          }
        }
        values[c] = p.kind() == testhost::ValueKind::Int ? in_.pick(oddInts) : in_.pick(oddDoubles);
      }
      p.setValue(values);
    }
    if (in_.bend(30)) {
      const unsigned yesFrom = 1 + in_.below(40);
      // Once it says yes it keeps saying yes, as a host does whose user has cancelled. The first
      // yes comes at query 1 to 40.
      effect.setAbort([yesFrom](unsigned query) { return query >= yesFrom; });
    }
    if (in_.bend(30)) {
      const double stopAt = in_.pick({0.0, 0.3, 0.7, 1.0});
      // With 0.0 even the first report is refused, because 0 < 0 is false. With 1.0 just a report
      // of completion is.
      effect.setProgress([stopAt](double fraction) { return fraction < stopAt; });
    }
  }

  OfxRectI window() {
    OfxRectI w{0, 0, frame_.x2, frame_.y2};
    if (in_.bend(160)) {
      w.x1 = static_cast<int>(in_.below(static_cast<unsigned>(frame_.x2)));
      w.y1 = static_cast<int>(in_.below(static_cast<unsigned>(frame_.y2)));
      // Stays inside the frame and is never empty: with a width of 10 and x1 = 7, below(3) puts x2
      // at 8 to 10.
      w.x2 = w.x1 + 1 + static_cast<int>(in_.below(static_cast<unsigned>(frame_.x2 - w.x1)));
      w.y2 = w.y1 + 1 + static_cast<int>(in_.below(static_cast<unsigned>(frame_.y2 - w.y1)));
    }
    if (in_.bend(12)) {
      // Beyond the image, swapped, empty or absurd.
      switch (in_.below(4)) {
        case 0:
          w.x2 += 1 + static_cast<int>(in_.below(4));
          break;
        case 1:
          std::swap(w.x1, w.x2);
          break;
        case 2:
          w.y2 = w.y1;
          break;
        default:
          // The width of this window, 4294967295, does not fit an int, so a plain x2 - x1
          // overflows.
          w = {std::numeric_limits<int>::min(), -1, std::numeric_limits<int>::max(), 1};
          break;
      }
    }
    return w;
  }

  OfxPointD scale() {
    if (!in_.bend(12)) return {1, 1};
    return {in_.pick(oddDoubles), in_.pick({1.0, 0.5, 0.0, subnormal, nan})};
  }

  // Frame 0, 1 or 2, with an odd value for 8 of the 256 byte values.
  double time() { return oddOr(in_, static_cast<double>(in_.below(3)), 8); }

  void act(Instance& effect) {
    // About a third of the draws render, and spent bytes do too, since 0 goes to the default.
    switch (in_.below(12)) {
      case 8:
        expect("instance changed",
               effect
                   .instanceChanged(in_.bend(200) ? "applyPreset" : "sea",
                                    in_.bend(220) ? kOfxChangeUserEdited : kOfxChangeTime, time(),
                                    kOfxTypeParameter, argsBender(in_, {kOfxPropName, kOfxPropChangeReason}))
                   .status);
        break;
      case 1:
        expect("region of definition",
               effect.regionOfDefinition(time(), scale(), argsBender(in_, {kOfxPropTime})).status);
        break;
      case 2:
        expect(
            "regions of interest",
            effect.regionsOfInterest(time(), {0, 0, 8, 6}, scale(), argsBender(in_, {kOfxPropTime})).status);
        break;
      case 3:
        expect("is identity",
               effect.isIdentity(time(), window(), scale(), argsBender(in_, {kOfxPropTime})).status);
        break;
      case 4:
        expect("clip preferences", effect.clipPreferences().status);
        break;
      case 5:
        // Creating and destroying in mid-case lets later actions meet an instance that is gone, or
        // one that is created a second time.
        expect("destroy instance", effect.destroy());
        break;
      case 6:
        expect("create instance", effect.create());
        break;
      case 7:
        expect("other action",
               effect
                   .call(in_.pick({kOfxImageEffectActionBeginSequenceRender,
                                   kOfxImageEffectActionEndSequenceRender, kOfxActionSyncPrivateData,
                                   kOfxActionPurgeCaches, "OrreluxNoSuchAction"}))
                   .status);
        break;
      default:  // 0 and 9 to 11
        render(effect);
        break;
    }
  }

  void render(Instance& effect) {
    // Null when the clip was removed or has no image. The render still runs then, but there are no
    // pixels to compare.
    Image* output = effect.findClip("Output") ? effect.clip("Output").image() : nullptr;
    const std::vector<std::uint32_t> before = output ? pixelBits(*output) : std::vector<std::uint32_t>();
    const OfxRectI asked = window();
    // The window as the plug-in sees it. The arguments may be bent after the host fills them in,
    // so judging by the asked window would blame the plug-in for obeying.
    OfxRectI sent = asked;
    bool windowKnown = true;
    const auto bend = argsBender(in_, {kOfxPropTime, kOfxImageEffectPropRenderScale,
                                       kOfxImageEffectPropRenderWindow, kOfxImageEffectPropFieldToRender});
    const OfxStatus status = effect
                                 .render(time(), asked, scale(),
                                         [&](PropertySet& args) {
                                           // Bending has to come first, because the lines below
                                           // read back what it left.
                                           bend(args);
                                           // More than four values are fine, as the first four
                                           // make up the window.
                                           windowKnown = args.has(kOfxImageEffectPropRenderWindow) &&
                                                         args.dimension(kOfxImageEffectPropRenderWindow) >= 4;
                                           if (!windowKnown) return;
                                           try {
                                             sent = {args.getInt(kOfxImageEffectPropRenderWindow, 0),
                                                     args.getInt(kOfxImageEffectPropRenderWindow, 1),
                                                     args.getInt(kOfxImageEffectPropRenderWindow, 2),
                                                     args.getInt(kOfxImageEffectPropRenderWindow, 3)};
                                           } catch (const std::out_of_range&) {
                                             windowKnown = false;  // not ints: the plug-in cannot read it
                                           }
                                         })
                                 .status;
    ++report_.renders;
    if (status == kOfxStatOK) ++report_.rendersPassed;
    // Must come before expect, which clears the recorded calls that this reads.
    checkProgress();
    expect("render", status);
    if (!output) return;
    // What the plug-in may have written: nothing after a failure, and
    // nothing outside the window it was given after a success.
    const std::vector<std::uint32_t> after = pixelBits(*output);
    const OfxRectI& b = output->layout().bounds;
    const int components = output->layout().components;
    std::size_t i = 0;
    for (int y = b.y1; y < b.y2; ++y) {
      for (int x = b.x1; x < b.x2; ++x) {
        // Half-open: a window from 2 to 5 covers columns 2, 3 and 4. With an unreadable window no
        // pixel counts as inside, so any change is a violation even if the render answered OK.
        const bool inside = windowKnown && sent.x1 <= x && x < sent.x2 && sent.y1 <= y && y < sent.y2;
        for (int c = 0; c < components; ++c, ++i) {
          if (before[i] == after[i]) continue;
          // Anything but OK counts as not rendered, the default reply included.
          if (status != kOfxStatOK) {
            violation("a render that answered " + std::to_string(status) + " wrote pixel (" +
                      std::to_string(x) + ", " + std::to_string(y) + ")");
            // One violation per render is enough; a wrong window could otherwise add one for each
            // sample.
            return;
          }
          if (!inside) {
            violation("a render wrote pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                      ") outside its window");
            return;
          }
        }
      }
    }
  }

  // A render's progress bar: every one the host opened is closed before the
  // action returns, and its fractions lie in [0, 1] and never go back.
  void checkProgress() {
    const testhost::Session& session = host_.session();
    std::size_t opened = 0;
    // A start that the host refused opened no bar, so it needs no end.
    for (const testhost::Call& call : session.callsOf("progressStart")) opened += call.status == kOfxStatOK;
    const std::size_t closed = session.callsOf("progressEnd").size();
    if (opened != closed) {
      violation("a render opened " + std::to_string(opened) + " progress bars and closed " +
                std::to_string(closed));
    }
    double last = 0;
    for (const testhost::Call& call : session.callsOf("progressUpdate")) {
      // A report without a value becomes -1, which the next check refuses.
      const double fraction = call.values.empty() ? -1 : call.values[0];
      // Written as a negation so that nan fails too. Equal reports pass, but 0.5 followed by 0.4
      // does not.
      if (!(fraction >= last && fraction <= 1)) {
        violation("a render reported progress " + std::to_string(fraction) + " after " + std::to_string(last));
        return;
      }
      last = fraction;
    }
  }

  // After every action: each fetched image went back exactly once, no image
  // lost a byte of its margins, and the inputs kept every pixel.
  void checkImages(const std::string& action) {
    testhost::Session& session = host_.session();
    if (session.imagesOutstanding() != 0)
      violation(action + " kept " + std::to_string(session.imagesOutstanding()) + " images");
    for (const testhost::Call& call : session.callsOf("clipReleaseImage")) {
      if (call.status != kOfxStatOK) violation(action + " released an image it did not hold");
    }
    // Each action is judged by its own calls alone. Without this, a bar opened by one render would
    // be counted again for the next.
    session.clearCalls();
    if (effect_) {
      for (const auto& clip : effect_->clips()) {
        Image* image = clip->image();
        if (!image) continue;
        if (!image->guardsIntact())
          violation(action + " wrote outside the memory of the " + clip->name() + " image");
        // Writing here is the plug-in's job, and render judges which pixels it may touch.
        if (clip->name() == "Output") continue;
        auto& kept = inputs_[image];
        // The first check of an image stores its pixels, and later checks compare with that same
        // copy.
        if (kept.empty())
          kept = pixelBits(*image);
        else if (kept != pixelBits(*image))
          violation(action + " wrote into the " + clip->name() + " image");
      }
    }
  }

 private:
  Bytes& in_;
  testhost::Host host_;
  // Not owned, and null until the instance exists, which checkImages tests for.
  Instance* effect_ = nullptr;
  CaseReport report_;
  OfxRectI frame_{0, 0, 8, 6};
  // Keyed by the image's address, not by the clip's name.
  std::map<const Image*, std::vector<std::uint32_t>> inputs_;
};

}  // namespace

void pinBundle(const std::string& bundle) {
  const std::string binary = testhost::Host::binaryPath(bundle);
  // The handle is never closed on purpose of pinning: the library's count stays above zero, so an
  // unload at the end of a case does not unmap it. Failing to open it throws, since no case could
  // run.
  if (!dlopen(binary.c_str(), RTLD_LAZY | RTLD_LOCAL))
    throw std::runtime_error("cannot open " + binary + ": " + dlerror());
}

CaseReport runCase(const std::string& bundle, const std::uint8_t* data, std::size_t size) {
  // Declared before the run, which keeps a reference to it, and so destroyed after it.
  Bytes in(data, size);
  Run run(bundle, in);
  return run.go();
}

}  // namespace orreluxfuzz
