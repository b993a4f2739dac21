// The image-effect suite as a plug-in calls it: clips, image layouts read
// back through the image properties, fetch and release bookkeeping, the
// clip's region of definition and the host's abort answer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "tools/host/Effects.h"

namespace {

using testhost::Clip;
using testhost::Effect;
using testhost::EffectRole;
using testhost::ImageLayout;
using testhost::Instance;
using testhost::Session;

const OfxImageEffectSuiteV1& fx = testhost::imageEffectSuite();
const OfxPropertySuiteV1& prop = testhost::propertySuite();

// Stands in for a plug-in's entry point: it answers each action with the default reply, so an
// Instance can exist without a real effect behind it.
OfxStatus ignoreActions(const char*, const void*, OfxPropertySetHandle, OfxPropertySetHandle) {
  return kOfxStatReplyDefault;
}

// Builds the chain a host goes through: descriptor, then a filter context with its clips, then an
// instance made from that context. Members are declared in order of dependence, so destruction
// runs backwards and the session outlives everything that refers to it.
class ImageSuite : public ::testing::Test {
 protected:
  ImageSuite()
      : descriptor(session, EffectRole::Descriptor),
        context(session, descriptor, kOfxImageEffectContextFilter) {
    // The clips have to be defined before the instance is made, since clipDefine refuses an
    // instance handle. EXPECT is used because ASSERT returns from the function, which a
    // constructor does not allow.
    for (const char* name : {"Source", "Output"}) {
      OfxPropertySetHandle props = nullptr;
      EXPECT_EQ(fx.clipDefine(context.handle(), name, &props), kOfxStatOK);
    }
    instance = std::make_unique<Instance>(session, ignoreActions, context);
  }

  // A failed lookup is recorded as a test failure and still returns the null handle to the caller.
  OfxImageClipHandle clip(const char* name) {
    OfxImageClipHandle out = nullptr;
    EXPECT_EQ(fx.clipGetHandle(instance->handle(), name, &out, nullptr), kOfxStatOK);
    return out;
  }

  Session session;
  Effect descriptor;
  Effect context;
  std::unique_ptr<Instance> instance;
};

TEST_F(ImageSuite, KeepsClipNamesUnique) {
  EXPECT_EQ(fx.clipDefine(context.handle(), "Source", nullptr), kOfxStatErrExists);
  EXPECT_EQ(fx.clipDefine(instance->handle(), "Mask", nullptr), kOfxStatErrBadHandle);
  // Looking the name up afterwards shows that the refused definition left no clip behind.
  OfxImageClipHandle out = nullptr;
  EXPECT_EQ(fx.clipGetHandle(instance->handle(), "Mask", &out, nullptr), kOfxStatErrUnknown);
}

// The bounds are half-open, so x2 and y2 lie one past the last pixel. Padding is in bytes per row,
// not pixels.
struct LayoutCase {
  const char* what;
  OfxRectI bounds;
  int components;
  int padding;
  bool bottomUp;
};

// Writes through the host's own pixel accessor and reads back with nothing but the data pointer,
// bounds and row bytes, as a plug-in has to.
TEST_F(ImageSuite, ImagePropertiesAddressEveryPixel) {
  const LayoutCase cases[] = {
      {"tight RGBA", {0, 0, 5, 3}, 4, 0, false},
      {"padded RGB off the origin", {-2, 7, 4, 11}, 3, 12, false},
      {"bottom-up padded alpha", {3, -4, 9, 1}, 1, 8, true},
      {"bottom-up tight RGBA", {0, 0, 1, 4}, 4, 0, true},
  };
  for (const LayoutCase& c : cases) {
    ImageLayout layout;
    layout.bounds = c.bounds;
    layout.components = c.components;
    layout.rowPadding = c.padding;
    layout.bottomUp = c.bottomUp;
    auto& image = instance->clip("Source").setImage(layout);
    // Within one image the rows and components add at most 43 to the value, less than the 100
    // between columns, so each sample is distinct and a misplaced read cannot match by chance. The
    // values are small whole numbers, which a float holds exactly.
    for (int y = c.bounds.y1; y < c.bounds.y2; ++y)
      for (int x = c.bounds.x1; x < c.bounds.x2; ++x)
        for (int k = 0; k < c.components; ++k) image.pixel(x, y)[k] = float(x * 100 + y * 10 + k);

    OfxPropertySetHandle fetched = nullptr;
    ASSERT_EQ(fx.clipGetImage(clip("Source"), 0, nullptr, &fetched), kOfxStatOK) << c.what;
    void* data = nullptr;
    int bounds[4] = {};
    int rowBytes = 0;
    ASSERT_EQ(prop.propGetPointer(fetched, kOfxImagePropData, 0, &data), kOfxStatOK);
    ASSERT_EQ(prop.propGetIntN(fetched, kOfxImagePropBounds, 4, bounds), kOfxStatOK);
    ASSERT_EQ(prop.propGetInt(fetched, kOfxImagePropRowBytes, 0, &rowBytes), kOfxStatOK);
    // The sign of the row bytes carries the direction. The padded RGB case gives 6 * 3 * 4 + 12 =
    // 84, the bottom-up alpha case -(6 * 4 + 8) = -32.
    EXPECT_EQ(rowBytes < 0, c.bottomUp) << c.what;
    EXPECT_EQ(std::abs(rowBytes), (c.bounds.x2 - c.bounds.x1) * c.components * 4 + c.padding) << c.what;
    for (int y = bounds[1]; y < bounds[3]; ++y)
      for (int x = bounds[0]; x < bounds[2]; ++x)
        for (int k = 0; k < c.components; ++k) {
          // The data pointer addresses row y1 in both directions. In the alpha case row -4 is at
          // the pointer itself and row 0 lies 4 * 32 = 128 bytes before it, so the arithmetic must
          // stay signed.
          const auto* row =
              static_cast<const unsigned char*>(data) + std::ptrdiff_t(y - bounds[1]) * rowBytes;
          float value = 0;
          // Copying the bytes avoids any assumption about the alignment of a padded row.
          std::memcpy(&value, row + (std::ptrdiff_t(x - bounds[0]) * c.components + k) * 4, sizeof value);
          ASSERT_EQ(value, float(x * 100 + y * 10 + k)) << c.what << " at " << x << ", " << y;
        }
    EXPECT_EQ(fx.clipReleaseImage(fetched), kOfxStatOK);
  }
}

// Writes just past a row, into the padding, or just before the first row in
// memory are all seen by the canary around the pixels; pixel writes are not.
TEST_F(ImageSuite, GuardsSeeEveryByteWrittenOutsideThePixels) {
  const struct {
    const char* what;
    bool bottomUp;
    std::ptrdiff_t offset;  // bytes from the first byte of the lowest pixel row in memory
  } cases[] = {
      {"after the last pixel of a row", false, 3 * 4 * 4},
      {"in the last padding byte of a row", false, 3 * 4 * 4 + 7},
      {"before the first row", false, -1},
      {"after the last row", false, 2 * (3 * 4 * 4 + 8)},
      {"before the rows of a bottom-up image", true, -4},
  };
  for (const auto& c : cases) {
    // A row is 3 * 4 * 4 = 48 bytes of pixels plus 8 of padding, 56 in all; the offsets tried are
    // therefore 48, 55, -1, 112 and -4.
    ImageLayout layout;
    layout.bounds = {0, 0, 3, 2};
    layout.rowPadding = 8;
    layout.bottomUp = c.bottomUp;
    auto& image = instance->clip("Source").setImage(layout);
    image.fill({1, 2, 3, 4});
    EXPECT_TRUE(image.guardsIntact()) << c.what;
    // In a bottom-up image the data pointer addresses the row that is higher in memory. With two
    // rows, adding the negative row bytes once reaches the lower one; a taller image would need
    // more steps.
    auto* lowest = static_cast<unsigned char*>(image.data()) + (c.bottomUp ? image.rowBytes() : 0);
    // Flipping a bit changes the byte whatever the guard holds, where a fixed value might happen
    // to equal it.
    lowest[c.offset] ^= 1;
    EXPECT_FALSE(image.guardsIntact()) << c.what;
  }
}

TEST_F(ImageSuite, CountsEveryFetchAgainstEveryRelease) {
  instance->clip("Source").setImage({{0, 0, 2, 2}});
  OfxPropertySetHandle first = nullptr, second = nullptr, none = nullptr;
  ASSERT_EQ(fx.clipGetImage(clip("Source"), 1, nullptr, &first), kOfxStatOK);
  ASSERT_EQ(fx.clipGetImage(clip("Source"), 1, nullptr, &second), kOfxStatOK);
  // Two fetches of the same clip at the same time are separate images, each with its own release.
  EXPECT_NE(first, second);
  EXPECT_EQ(fx.clipGetImage(clip("Output"), 1, nullptr, &none), kOfxStatFailed);  // no image there
  EXPECT_EQ(session.imagesOutstanding(), 2);
  EXPECT_EQ(fx.clipReleaseImage(first), kOfxStatOK);
  EXPECT_EQ(fx.clipReleaseImage(first), kOfxStatErrBadHandle);
  OfxPropertySetHandle clipProps = nullptr;
  ASSERT_EQ(fx.clipGetPropertySet(clip("Source"), &clipProps), kOfxStatOK);
  EXPECT_EQ(fx.clipReleaseImage(clipProps), kOfxStatErrBadHandle);  // not an image
  EXPECT_EQ(fx.clipReleaseImage(second), kOfxStatOK);
  // Only successful calls count: the failed fetch from Output and the two refused releases leave
  // both totals at 2.
  EXPECT_EQ(session.imagesFetched(), 2);
  EXPECT_EQ(session.imagesReleased(), 2);
  EXPECT_EQ(session.imagesOutstanding(), 0);
}

TEST_F(ImageSuite, RegionOfDefinitionIsTheBoundsInCanonicalUnits) {
  ImageLayout layout;
  layout.bounds = {10, 0, 110, 50};
  layout.renderScale = {0.5, 0.25};
  layout.pixelAspect = 2;
  instance->clip("Source").setImage(layout);
  OfxRectD region{};
  ASSERT_EQ(fx.clipGetRegionOfDefinition(clip("Source"), 0, &region), kOfxStatOK);
  // Pixels become canonical units by dividing by the render scale, and x is also multiplied by the
  // pixel aspect: 10 / 0.5 * 2 = 40, 110 / 0.5 * 2 = 440, and 50 / 0.25 = 200 for y.
  EXPECT_EQ(region.x1, 40);
  EXPECT_EQ(region.x2, 440);
  EXPECT_EQ(region.y2, 200);
  // A region set explicitly takes precedence over the one derived from the image, which is still
  // there.
  instance->clip("Source").setRegionOfDefinition({1, 2, 3, 4});
  ASSERT_EQ(fx.clipGetRegionOfDefinition(clip("Source"), 0, &region), kOfxStatOK);
  EXPECT_EQ(region.y2, 4);
  // Output has neither an image nor a region of its own, so there is nothing to answer from.
  EXPECT_EQ(fx.clipGetRegionOfDefinition(clip("Output"), 0, &region), kOfxStatFailed);
}

TEST_F(ImageSuite, AbortAnswersWhatTheTestAsks) {
  EXPECT_EQ(fx.abort(instance->handle()), 0);
  // Queries are numbered from 1 and include the one made before this call, so the third query
  // overall is the next but one. The answer is asked for afresh each time: the fourth query gets 0
  // again.
  instance->setAbort([](unsigned query) { return query == 3; });
  EXPECT_EQ(fx.abort(instance->handle()), 0);
  EXPECT_EQ(fx.abort(instance->handle()), 1);
  EXPECT_EQ(fx.abort(instance->handle()), 0);
  EXPECT_EQ(instance->abortQueries(), 4u);
}

}  // namespace
