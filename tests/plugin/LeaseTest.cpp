// Clip images as the render action leases them: which layouts and declared
// properties it accepts, what it makes of them, and that every image it
// fetched goes back to the host whatever the outcome.

#include "tests/plugin/RenderFixture.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace plugintest {
namespace {

using testhost::ImageLayout;
using testhost::Instance;

// Renders one frame per table row and checks the status, the return of the images and one probe
// pixel. A row can change an image in two ways: its layout edit shapes the memory before the image
// is made, and its declare step alters properties, clips or faults after create, so that the
// declared properties may disagree with the memory behind them. Opacity is 0 throughout, so an
// accepted render should hand on the source, either bit for bit or through compositing. Rows that
// are refused stop after the status and release checks.
struct Images {
  ImageLayout source = imageLayout();
  ImageLayout output = imageLayout();
  std::optional<ImageLayout> mask;
};

// What a transparent planet pixel turns into: the source's own bits, or
// something composited from them.
enum class Copy { NotReached, Copied, Composited };

// A source pixel whose bits change when it is composited: -0 becomes +0 and
// alpha 2 is clamped to 1.
constexpr float probe[4] = {-0.0f, 0.25f, 0.5f, 2.0f};
// This position must lie inside each image a row builds, since the probe is written even when the
// row is refused.
constexpr int probeX = 3;
constexpr int probeY = 2;

// Makes an address with no memory behind it, for rows that must be refused before a pixel is
// touched. From 1024, for example, bottom-up rows of 512 bytes would pass below 0 at the third
// row.
void* address(std::uintptr_t value) { return reinterpret_cast<void*>(value); }

TEST_F(RenderTest, LeasesAcceptTheLayoutsAndPropertiesTheyCanHonour) {
  const auto sourceImage = [](std::function<void(ImageLayout&)> edit) {
    return [edit](Images& i) { edit(i.source); };
  };
  // Edits the image's properties after its memory exists. The short row case uses this: 32 pixels
  // of 16 bytes need 512 bytes, and it declares 508.
  const auto declareSource = [](std::function<void(testhost::PropertySet&)> edit) {
    return [edit](Instance& effect) { edit(effect.clip("Source").image()->props()); };
  };
  // Gives the image its real width but only 18 rows, while claimBounds declares the full height.
  // 4096 x 4096 pixels at 16 bytes would take 256 MiB; 18 rows take little over 1 MiB and still
  // hold the whole render window. The largest accepted row has 16,777,216 pixels, and one more
  // column is refused.
  const auto tall = [](int width) { return [width](Images& i) { i.source.bounds = {0, 0, width, 18}; }; };
  const auto claimBounds = [](OfxRectI b) {
    return [b](Instance& effect) {
      effect.clip("Source").image()->props().setInts(kOfxImagePropBounds, {b.x1, b.y1, b.x2, b.y2});
      effect.clip("Source").setRegionOfDefinition({0, 0, 32, 18});
    };
  };
  // Shows how the source was understood: one taken as unpremultiplied matches this output and is
  // copied, while a premultiplied one has to be converted, which changes the probe's bits.
  const auto unpremultipliedOutput = [](Images& i) { i.output.premultiplication = kOfxImageUnPreMultiplied; };
  const auto alphaMask = [](Images& i) { i.mask = imageLayout(frameBox, 1); };
  constexpr OfxStatus ok = kOfxStatOK;
  constexpr OfxStatus value = kOfxStatErrValue;
  constexpr OfxStatus unsupported = kOfxStatErrUnsupported;
  // For refused rows, where the output pixel is not looked at.
  constexpr Copy none = Copy::NotReached;
  constexpr Copy kept = Copy::Copied;
  constexpr Copy changed = Copy::Composited;
  const struct {
    const char* name;
    OfxStatus status;
    Copy copy;
    std::function<void(Images&)> layout = {};
    std::function<void(Instance&)> declare = {};
  } cases[] = {
      // clang-format off
      {"plain premultiplied RGBA", ok, kept},
      {"alpha-only source", value, none, sourceImage([](ImageLayout& s) { s.components = 1; })},
      {"alpha-only mask", ok, kept, alphaMask},
      {"4096 x 4096 pixels", ok, kept, tall(4096), claimBounds({0, 0, 4096, 4096})},
      {"4097 x 4096 pixels", value, none, tall(4097), claimBounds({0, 0, 4097, 4096})},
      {"7680 x 4320 pixels", value, none, tall(7680), claimBounds({0, 0, 7680, 4320})},
      {"zero width", value, none, {}, claimBounds({0, 0, 0, 18})},
      {"bottom-up rows", ok, kept, sourceImage([](ImageLayout& s) { s.bottomUp = true; })},
      {"short rows", value, none, {},
       declareSource([](auto& p) { p.setInt(kOfxImagePropRowBytes, 32 * 16 - 4); })},
      {"no pixel address", value, none, {},
       declareSource([](auto& p) { p.setPointer(kOfxImagePropData, nullptr); })},
      {"bottom-up rows below address 0", value, none, sourceImage([](ImageLayout& s) { s.bottomUp = true; }),
       declareSource([](auto& p) { p.setPointer(kOfxImagePropData, address(1024)); })},
      {"rows past the end of memory", value, none, {},
       declareSource([](auto& p) {
         // Leaves 4096 bytes up to the end of the address space, room for 8 rows of 512 bytes
         // where the frame has 18. The address is still a multiple of 4096, so alignment cannot be
         // the reason for the refusal.
         p.setPointer(kOfxImagePropData, address(std::numeric_limits<std::uintptr_t>::max() - 4095));
       })},
      {"no premultiplication declared", ok, kept, unpremultipliedOutput,
       [](Instance& effect) {
         // The declaration has to go from both the image and its clip, because the clip is the
         // fallback, as the next row shows. With neither, the source counts as unpremultiplied.
         effect.clip("Source").image()->props().erase(kOfxImageEffectPropPreMultiplication);
         effect.clip("Source").props().erase(kOfxImageEffectPropPreMultiplication);
       }},
      {"premultiplication from the clip", ok, changed, unpremultipliedOutput,
       [](Instance& effect) {
         effect.clip("Source").image()->props().erase(kOfxImageEffectPropPreMultiplication);
         effect.clip("Source").props().setString(kOfxImageEffectPropPreMultiplication,
                                                 kOfxImagePreMultiplied);
       }},
      {"opaque", ok, kept,
       [](Images& i) { i.source.premultiplication = i.output.premultiplication = kOfxImageOpaque; }},
      {"unknown premultiplication", unsupported, none, {},
       declareSource([](auto& p) { p.setString(kOfxImageEffectPropPreMultiplication, "Straight"); })},
      {"half floats", unsupported, none, sourceImage([](ImageLayout& s) { s.depth = kOfxBitDepthHalf; })},
      {"pixel aspect 100", ok, kept, [](Images& i) { i.source.pixelAspect = i.output.pixelAspect = 100; }},
      {"pixel aspect 101", value, none, sourceImage([](ImageLayout& s) { s.pixelAspect = 101; })},
      {"pixel aspect 0", value, none, sourceImage([](ImageLayout& s) { s.pixelAspect = 0; })},
      {"pixel aspect NaN", value, none, sourceImage([](ImageLayout& s) { s.pixelAspect = std::nan(""); })},
      {"render scale 0", value, none, sourceImage([](ImageLayout& s) { s.renderScale = {0, 1}; })},
      {"single field", unsupported, none, sourceImage([](ImageLayout& s) { s.field = kOfxImageFieldLower; })},
      {"single field from the clip", unsupported, none, {},
       [](Instance& effect) {
         // Without a field on the image, the clip's field order decides, and a single field is
         // refused there too.
         effect.clip("Source").image()->props().erase(kOfxImagePropField);
         effect.clip("Source").props().setString(kOfxImageClipPropFieldOrder, kOfxImageFieldUpper);
       }},
      {"no field on the image, none in the clip", ok, kept, {},
       declareSource([](auto& p) { p.erase(kOfxImagePropField); })},
      {"both fields", ok, kept, sourceImage([](ImageLayout& s) { s.field = kOfxImageFieldBoth; })},
      {"no image at this time", kOfxStatFailed, none, {},
       [](Instance& effect) { effect.clip("Source").removeImage(); }},
      {"unreadable bounds", kOfxStatErrBadIndex, none, {},
       [this](Instance&) { host.fail({"propGetIntN", kOfxImagePropBounds, kOfxStatErrBadIndex}); }},
      // The first read of the render scale is the action's own.
      {"unreadable render scale", kOfxStatErrBadHandle, none, {},
       [this](Instance&) {
         // The trailing 1 lets the action's own read pass, so the fault lands on a read made for
         // an image.
         host.fail({"propGetDoubleN", kOfxImageEffectPropRenderScale, kOfxStatErrBadHandle, 1});
       }},
      {"output with short rows", value, none, {},
       [](Instance& effect) { effect.clip("Output").image()->props().setInt(kOfxImagePropRowBytes, 16); }},
      {"mask at render scale 0", value, none, alphaMask,
       [](Instance& effect) {
         // The mask's properties are held to the same rules as the source's, even where the planet
         // is invisible.
         effect.clip("Mask").image()->props().setDoubles(kOfxImageEffectPropRenderScale, {0, 0});
       }},
      // clang-format on
  };

  describeIn(general);
  for (const auto& c : cases) {
    // Some rows inject faults, which must not reach the next row's create or render.
    host.session().clearFaults();
    Images images;
    if (c.layout) c.layout(images);
    Instance& effect = host.instantiate(general);
    testhost::Image& source = effect.clip("Source").setImage(images.source);
    float* p = source.pixel(probeX, probeY);
    // Writes only as many floats as the pixel has. An alpha-only source has one, and writing four
    // would spill into its neighbours.
    for (int i = 0; i < images.source.components; ++i) p[i] = probe[i];
    effect.clip("Output").setImage(images.output);
    if (images.mask) effect.clip("Mask").setImage(*images.mask).fill({1});
    // A planet that covers nothing, so every pixel shows what happens to a
    // transparent one.
    effect.setValue("opacity", 0);
    ASSERT_EQ(effect.create(), kOfxStatOK) << c.name;
    // Comes after create, so that the altered properties and faults are met by the render alone.
    if (c.declare) c.declare(effect);
    // The release check counts fetches and releases in this log, so it must start empty.
    host.session().clearCalls();

    EXPECT_EQ(effect.render(0, frameBox).status, c.status) << c.name;
    // Stands before the early continue, so refused renders have to return their images as well.
    expectEveryImageReleased(c.name);
    if (c.copy == Copy::NotReached) continue;
    std::vector<float> copied(probe, probe + images.output.components);
    // An opaque source has its alpha written as 1 instead of the probe's 2, while the three
    // colours keep their bits, -0 included.
    if (images.source.premultiplication == kOfxImageOpaque) copied[3] = 1;
    const std::vector<std::uint32_t> result =
        bitsOf(effect.clip("Output").image()->pixel(probeX, probeY), images.output.components);
    // Compared as bits, since -0 and +0 are equal as floats. A composited row only has to differ
    // from the copy; its exact values are not checked here.
    EXPECT_EQ(result == bitsOf(copied.data(), images.output.components), c.copy == Copy::Copied) << c.name;
  }
}

}  // namespace
}  // namespace plugintest
