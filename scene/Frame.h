#pragma once

namespace planets {

// One output pixel: premultiplied, linear, Rec.709 primaries.
struct Pixel {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;
};

// The frame a window belongs to.
struct Frame {
  // The source clip's region of definition at the render time, canonical units.
  double originX = 0;
  double originY = 0;
  double width = 0;
  double height = 0;
  // The render action's render scale.
  double renderScaleX = 1;
  double renderScaleY = 1;
  // The source image's pixel aspect ratio.
  double pixelAspect = 1;
  // Host time divided by the source clip's frame rate.
  double seconds = 0;
};

}  // namespace planets
