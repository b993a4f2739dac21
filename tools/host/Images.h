#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin/OfxApi.h"
#include "tools/host/PropertySet.h"
#include "tools/host/Session.h"

namespace testhost {

// The layout and the declared properties of one 32-bit float image.
struct ImageLayout {
  OfxRectI bounds{0, 0, 0, 0};  // pixels, x2 and y2 exclusive
  int components = 4;           // 4 RGBA, 3 RGB, 1 alpha
  int rowPadding = 0;           // bytes after each row, a multiple of 4
  bool bottomUp = false;        // rows stored downwards in memory: negative row bytes
  std::string premultiplication = kOfxImagePreMultiplied;
  double pixelAspect = 1;
  OfxPointD renderScale{1, 1};
  std::string field = kOfxImageFieldNone;
  std::string depth = kOfxBitDepthFloat;  // the declared depth; the pixels are always floats
};

// Pixels in host memory and the property set every fetch of the image copies.
class Image {
 public:
  // Throws std::invalid_argument for an empty box, an unknown component
  // count or padding that would misalign the floats.
  Image(Session& session, const ImageLayout& layout);

  const ImageLayout& layout() const { return layout_; }
  // Changing these changes what the next fetch sees, not the pixels.
  PropertySet& props() { return props_; }
  int rowBytes() const { return rowBytes_; }
  // The address of pixel (bounds.x1, bounds.y1).
  void* data() const { return data_; }

  // Throws std::out_of_range outside the bounds.
  float* pixel(int x, int y);
  const float* pixel(int x, int y) const;
  void fill(const std::vector<float>& value);

  // The bytes around the pixels (a guard row's worth before and after the
  // rows, and every row's padding) hold a canary; false once any changed.
  bool guardsIntact() const;

 private:
  ImageLayout layout_;
  std::vector<float> storage_;
  std::size_t guard_ = 0;  // floats of canary before and after the rows
  unsigned char* data_ = nullptr;
  int rowBytes_ = 0;
  PropertySet props_;
};

// A clip descriptor, or a clip of an instance with its image.
class Clip {
 public:
  Clip(Session& session, std::string name);
  // An instance's clip, carrying the descriptor's properties.
  Clip(Session& session, const Clip& descriptor);
  Clip(const Clip&) = delete;
  Clip& operator=(const Clip&) = delete;
  ~Clip();

  OfxImageClipHandle handle() const;
  static Clip* fromHandle(const void* handle);

  const std::string& name() const { return name_; }
  PropertySet& props() { return props_; }
  const PropertySet& props() const { return props_; }

  // Gives the clip an image and marks it connected with the image's
  // components, depth, premultiplication and pixel aspect.
  Image& setImage(const ImageLayout& layout);
  Image* image() { return image_.get(); }
  // Afterwards a fetch answers kOfxStatFailed, as for a frame with no image.
  void removeImage() { image_.reset(); }
  void setConnected(bool connected);

  // Without an explicit region the image bounds are turned into canonical
  // coordinates; with neither the host has no region to give.
  void setRegionOfDefinition(OfxRectD region) { regionOfDefinition_ = region; }
  std::optional<OfxRectD> regionOfDefinition() const;

 private:
  Session* session_;
  std::string name_;
  PropertySet props_;
  std::unique_ptr<Image> image_;
  std::optional<OfxRectD> regionOfDefinition_;
};

}  // namespace testhost
