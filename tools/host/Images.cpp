/*
 * Builds float images in host memory, with canary values around the pixels, and the clips that own
 * them, for a plug-in to reach through handles and property sets. Clip::setImage makes an Image
 * from a layout and mirrors part of that layout into the clip's own properties. The Image
 * constructor fixes the storage, the first row's address and the signed row stride; pixel() and
 * fill() address through these, and guardsIntact() later tells whether a write strayed outside the
 * pixels. Each Clip registers its address while it lives, which is what fromHandle looks up.
 */
#include "tools/host/Images.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include "tools/host/Registry.h"

namespace testhost {

namespace {

// A quiet NaN with a payload no arithmetic produces.
float canary() { return std::bit_cast<float>(std::uint32_t{0x7fc0a5a5}); }

const char* componentsName(int components) {
  switch (components) {
    case 4:
      return kOfxImageComponentRGBA;
    case 3:
      return kOfxImageComponentRGB;
    case 1:
      return kOfxImageComponentAlpha;
    default:
      throw std::invalid_argument("images have 1, 3 or 4 components");
  }
}

}  // namespace

Image::Image(Session& session, const ImageLayout& layout) : layout_(layout), props_(session) {
  // Widened first, since x2 - x1 of two extreme ints can overflow int.
  const std::int64_t width = std::int64_t(layout.bounds.x2) - layout.bounds.x1;
  const std::int64_t height = std::int64_t(layout.bounds.y2) - layout.bounds.y1;
  if (width <= 0 || height <= 0) throw std::invalid_argument("image bounds are empty");
  if (layout.rowPadding < 0 || layout.rowPadding % 4 != 0)
    throw std::invalid_argument("row padding must be a non-negative multiple of 4 bytes");
  // An unsupported count throws here, before it enters the stride arithmetic.
  const char* components = componentsName(layout.components);
  const std::int64_t stride = width * layout.components * 4 + layout.rowPadding;
  // The stride is published as an int, negated for bottom-up images, so it must fit.
  if (stride > INT32_MAX) throw std::invalid_argument("image rows are too long");
  // Sizes count floats here: 10 RGBA pixels with 8 bytes of padding give a 168-byte stride, so 42
  // floats of guard on each side; three rows then take 3 * 42 + 84 = 210 floats.
  guard_ = static_cast<std::size_t>(std::max<std::int64_t>(stride / 4, 16));
  storage_.assign(static_cast<std::size_t>(stride / 4 * height) + 2 * guard_, canary());
  auto* base = reinterpret_cast<unsigned char*>(storage_.data() + guard_);
  // Bottom-up puts the first row last in memory: with three 168-byte rows it starts at base + 336,
  // and a stride of -168 leads to the next.
  data_ = layout.bottomUp ? base + (height - 1) * stride : base;
  rowBytes_ = static_cast<int>(layout.bottomUp ? -stride : stride);

  props_.definePointer(kOfxImagePropData, {data_});
  props_.defineInt(kOfxImagePropBounds, {layout.bounds.x1, layout.bounds.y1, layout.bounds.x2, layout.bounds.y2});
  props_.defineInt(kOfxImagePropRowBytes, {rowBytes_});
  props_.defineString(kOfxImageEffectPropPixelDepth, {layout.depth});
  props_.defineString(kOfxImageEffectPropComponents, {components});
  props_.defineString(kOfxImageEffectPropPreMultiplication, {layout.premultiplication});
  props_.defineDouble(kOfxImagePropPixelAspectRatio, {layout.pixelAspect});
  props_.defineDouble(kOfxImageEffectPropRenderScale, {layout.renderScale.x, layout.renderScale.y});
  props_.defineString(kOfxImagePropField, {layout.field});
  // Goes last because it writes through data_ and rowBytes_; only pixels become zero, so padding
  // and guards keep the canary.
  fill(std::vector<float>(static_cast<std::size_t>(layout.components), 0.0f));
}

// Compares bit patterns because a NaN never equals itself as a float. Padding follows a row's
// pixels in memory whichever way the rows run, so one remainder test serves both: with 2 RGBA
// pixels and 8 bytes of padding, a row is 10 floats and remainders 8 and 9 are padding.
bool Image::guardsIntact() const {
  const std::size_t rowFloats = static_cast<std::size_t>(std::abs(rowBytes_)) / 4;
  const auto width = static_cast<std::size_t>(layout_.bounds.x2 - layout_.bounds.x1);
  const std::size_t pixelFloats = width * static_cast<std::size_t>(layout_.components);
  const std::uint32_t expected = std::bit_cast<std::uint32_t>(canary());
  for (std::size_t i = 0; i < storage_.size(); ++i) {
    const bool guard = i < guard_ || i >= storage_.size() - guard_ || (i - guard_) % rowFloats >= pixelFloats;
    if (guard && std::bit_cast<std::uint32_t>(storage_[i]) != expected) return false;
  }
  return true;
}

const float* Image::pixel(int x, int y) const {
  const OfxRectI& b = layout_.bounds;
  if (x < b.x1 || x >= b.x2 || y < b.y1 || y >= b.y2)
    throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                            ") is outside the image");
  const std::ptrdiff_t offset =
      std::ptrdiff_t(y - b.y1) * rowBytes_ + std::ptrdiff_t(x - b.x1) * layout_.components * 4;
  return reinterpret_cast<const float*>(data_ + offset);
}

// as_const picks the const overload; without it this would call itself.
float* Image::pixel(int x, int y) { return const_cast<float*>(std::as_const(*this).pixel(x, y)); }

void Image::fill(const std::vector<float>& value) {
  if (value.size() != static_cast<std::size_t>(layout_.components))
    throw std::invalid_argument("fill takes one value per component");
  for (int y = layout_.bounds.y1; y < layout_.bounds.y2; ++y)
    for (int x = layout_.bounds.x1; x < layout_.bounds.x2; ++x)
      for (int c = 0; c < layout_.components; ++c) pixel(x, y)[c] = value[static_cast<std::size_t>(c)];
}

Clip::Clip(Session& session, std::string name) : session_(&session), name_(std::move(name)), props_(session) {
  props_.defineString(kOfxPropName, {name_});
  props_.defineString(kOfxPropLabel, {name_});
  props_.defineString(kOfxPropShortLabel, {name_});
  props_.defineString(kOfxPropLongLabel, {name_});
  props_.defineString(kOfxImageEffectPropSupportedComponents, {}, true);
  props_.defineInt(kOfxImageEffectPropTemporalClipAccess, {0});
  props_.defineInt(kOfxImageClipPropOptional, {0});
  props_.defineString(kOfxImageClipPropFieldExtraction, {kOfxImageFieldDoubled});
  props_.defineInt(kOfxImageClipPropIsMask, {0});
  props_.defineInt(kOfxImageEffectPropSupportsTiles, {1});
  // Registered last: if an earlier step throws, no destructor runs to take the address out again.
  Registry<Clip>::add(this);
}

Clip::Clip(Session& session, const Clip& descriptor)
    : session_(&session), name_(descriptor.name_), props_(descriptor.props_) {
  // An optional clip starts unconnected, any other connected, though neither has an image yet.
  const bool optional = props_.getInt(kOfxImageClipPropOptional) != 0;
  props_.defineInt(kOfxImageClipPropConnected, {optional ? 0 : 1});
  props_.defineString(kOfxImageEffectPropPreMultiplication, {kOfxImagePreMultiplied});
  props_.defineString(kOfxImageEffectPropPixelDepth, {kOfxBitDepthFloat});
  props_.defineString(kOfxImageEffectPropComponents, {kOfxImageComponentRGBA});
  props_.defineDouble(kOfxImagePropPixelAspectRatio, {1.0});
  props_.defineDouble(kOfxImageEffectPropFrameRate, {24.0});
  props_.defineString(kOfxImageClipPropFieldOrder, {kOfxImageFieldNone});
  Registry<Clip>::add(this);
}

Clip::~Clip() { Registry<Clip>::remove(this); }

OfxImageClipHandle Clip::handle() const {
  return reinterpret_cast<OfxImageClipHandle>(const_cast<Clip*>(this));
}

Clip* Clip::fromHandle(const void* handle) { return Registry<Clip>::find(handle); }

Image& Clip::setImage(const ImageLayout& layout) {
  // A refused layout throws here and leaves the clip as it was. On success the former image is
  // destroyed, so references to it end.
  image_ = std::make_unique<Image>(*session_, layout);
  setConnected(true);
  props_.setString(kOfxImageEffectPropComponents, image_->props().getString(kOfxImageEffectPropComponents));
  props_.setString(kOfxImageEffectPropPixelDepth, layout.depth);
  props_.setString(kOfxImageEffectPropPreMultiplication, layout.premultiplication);
  props_.setDouble(kOfxImagePropPixelAspectRatio, layout.pixelAspect);
  return *image_;
}

void Clip::setConnected(bool connected) { props_.setInt(kOfxImageClipPropConnected, connected ? 1 : 0); }

std::optional<OfxRectD> Clip::regionOfDefinition() const {
  if (regionOfDefinition_ || !image_) return regionOfDefinition_;
  // Canonical x is pixel x times aspect over scale: at aspect 2 and scale 0.5, x2 = 960 becomes
  // 3840, while y2 = 540 becomes 1080.
  const ImageLayout& layout = image_->layout();
  const double sx = layout.pixelAspect / layout.renderScale.x;
  const double sy = 1.0 / layout.renderScale.y;
  return OfxRectD{layout.bounds.x1 * sx, layout.bounds.y1 * sy, layout.bounds.x2 * sx, layout.bounds.y2 * sy};
}

}  // namespace testhost
