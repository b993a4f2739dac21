/*
 * Renders windows of a frame and reduces their pixels to one 64-bit number, so that a test can pin
 * a whole image as a constant. A test finds its preset with presetIndex, renders it in one piece
 * with renderWindow or in four with renderTiled, and compares the imageHash values as hex text.
 * Nothing is kept here between calls, and window sizes must not be negative because they size the
 * buffers.
 */
#pragma once

// Rendering and hashing for the pinned reference renders.

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "render/Renderer.h"
#include "scene/Frame.h"
#include "scene/Presets.h"
#include "scene/Settings.h"
#include "tests/support/TestWorlds.h"

namespace planets::reference {

// An unknown name gives names.size(), one past the last valid index, not a negative value.
inline int presetIndex(const std::string& name) {
  const std::vector<std::string>& names = presetNames();
  return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
}

// A preset's name as a test name.
inline std::string testName(std::string preset) {
  std::erase_if(preset, [](char c) { return c == ' ' || c == '-'; });
  return preset;
}

// A window of a frame, in output pixels.
struct Window {
  int x0;
  int y0;
  int width;
  int height;
};

inline std::uint64_t imageHash(const std::vector<Pixel>& image) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a over the float bits
  for (const Pixel& p : image) {
    for (const float f : {p.r, p.g, p.b, p.a}) {
      std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
      // Shifting takes the low byte first on any host, so the hash does not depend on byte order;
      // 0.0 and -0.0 hash apart.
      for (int i = 0; i < 4; ++i, bits >>= 8) h = (h ^ (bits & 0xffu)) * 1099511628211ull;
    }
  }
  return h;
}

inline std::vector<Pixel> renderWindow(const Settings& s, const Frame& frame, Window w) {
  std::vector<Pixel> image(static_cast<std::size_t>(w.width) * w.height);
  render(s, frame, w.x0, w.y0, w.width, w.height, image.data(), test_support::noProgress());
  return image;
}

// The window rendered as four tiles of unequal sizes, each by a render of its own.
inline std::vector<Pixel> renderTiled(const Settings& s, const Frame& frame, Window w) {
  std::vector<Pixel> image(static_cast<std::size_t>(w.width) * w.height);
  // A 64 by 36 window is cut at column 21 and row 24, giving tiles 21 and 43 wide, 24 and 12 high.
  const int xs = w.width / 3;
  const int ys = 2 * w.height / 3;
  for (const Window tile : {Window{0, 0, xs, ys}, Window{xs, 0, w.width - xs, ys},
                            Window{0, ys, xs, w.height - ys},
                            Window{xs, ys, w.width - xs, w.height - ys}}) {
    const std::vector<Pixel> part =
        renderWindow(s, frame, {w.x0 + tile.x0, w.y0 + tile.y0, tile.width, tile.height});
    for (int y = 0; y < tile.height; ++y) {
      std::copy_n(part.begin() + static_cast<std::ptrdiff_t>(y) * tile.width, tile.width,
                  image.begin() + static_cast<std::ptrdiff_t>(y + tile.y0) * w.width + tile.x0);
    }
  }
  return image;
}

inline std::string hex(std::uint64_t h) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016" PRIx64, h);
  return text;
}

}  // namespace planets::reference
