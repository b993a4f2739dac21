// The render action end to end: what it refuses before rendering, the frame
// it hands the renderer, the matte and the mask, the copy of the source where
// the planet is transparent, host aborts, and what it never writes.

#include "tests/plugin/RenderFixture.h"

#include "render/Renderer.h"
#include "scene/Settings.h"

#include <sys/mman.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plugintest {
namespace {

using testhost::ImageLayout;
using testhost::Instance;

// The renderer's own pixels for a window, in the plug-in's row order.
std::vector<planets::Pixel> planetLayer(const planets::Settings& s, const planets::Frame& frame, OfxRectI w) {
  // Each side is widened before the multiplication, so the product is worked out in std::size_t
  // rather than int. The window must have x2 >= x1 and y2 >= y1, because a negative side would
  // turn into a huge size.
  std::vector<planets::Pixel> out(static_cast<std::size_t>(w.x2 - w.x1) *
                                  static_cast<std::size_t>(w.y2 - w.y1));
  // The empty callback never interrupts the render, so the vector comes back complete. Row w.y1 is
  // stored first, which is the order at() indexes by.
  planets::render(s, frame, w.x1, w.y1, w.x2 - w.x1, w.y2 - w.y1, out.data(), [] {});
  return out;
}

// Fills in only the origin and size. The render scale and the seconds keep the defaults of
// planets::Frame until a caller sets them.
planets::Frame frameOf(OfxRectD region) {
  planets::Frame f;
  f.originX = region.x1;
  f.originY = region.y1;
  f.width = region.x2 - region.x1;
  f.height = region.y2 - region.y1;
  return f;
}

// Puts the channels in the r, g, b, a order of an output pixel, so the two can be compared as bit
// patterns. Unlike a float comparison, that tells -0 from +0.
std::vector<std::uint32_t> pixelBits(const planets::Pixel& p) {
  const float v[4] = {p.r, p.g, p.b, p.a};
  return bitsOf(v, 4);
}

// x and y are frame coordinates, not offsets into the window, and must lie inside w, since nothing
// checks them. In a 32-wide window starting at 0,0, pixel (12, 9) is element 9 * 32 + 12 = 300.
const planets::Pixel& at(const std::vector<planets::Pixel>& layer, OfxRectI w, int x, int y) {
  return layer[static_cast<std::size_t>(y - w.y1) * static_cast<std::size_t>(w.x2 - w.x1) +
               static_cast<std::size_t>(x - w.x1)];
}

// Tells from the number of abort queries how far a render got, whatever status it returned. A
// render refused for its mask therefore still counts as rendered.
bool rendered(const Instance& effect) {
  // One abort query comes before the images are leased; the renderer and the
  // compositing rows ask many more.
  return effect.abortQueries() > 1;
}

TEST_F(RenderTest, WindowsAreCheckedBeforeAnythingIsRendered) {
  // The status shows which check refused the window: kOfxStatErrValue for a malformed or oversized
  // one, kOfxStatErrUnsupported for a well-formed one that reaches beyond an image. So 4096 x 4096
  // gets past the size limit and fails only against the 32 x 18 output, while one more row fails
  // at the limit itself. An empty window is a success with nothing to do. The widest span is
  // 4294967295 pixels, more than a 32-bit int can hold.
  const struct {
    const char* name;
    OfxRectI window;
    OfxRectI sourceBounds;
    OfxStatus status;
    bool renders;
  } cases[] = {
      {"inside both images", {4, 2, 28, 16}, frameBox, kOfxStatOK, true},
      {"empty width", {5, 2, 5, 10}, frameBox, kOfxStatOK, false},
      {"empty height", {5, 2, 20, 2}, frameBox, kOfxStatOK, false},
      {"4096 x 4096 passes the size test", {0, 0, 4096, 4096}, frameBox, kOfxStatErrUnsupported, false},
      {"4096 x 4097", {0, 0, 4096, 4097}, frameBox, kOfxStatErrValue, false},
      {"x2 < x1", {10, 0, 5, 18}, frameBox, kOfxStatErrValue, false},
      {"y2 < y1", {0, 10, 32, 9}, frameBox, kOfxStatErrValue, false},
      {"widest span of ints", {INT_MIN, 0, INT_MAX, 1}, frameBox, kOfxStatErrValue, false},
      {"past the output", {20, 0, 33, 18}, frameBox, kOfxStatErrUnsupported, false},
      {"below the output", {0, -1, 32, 18}, frameBox, kOfxStatErrUnsupported, false},
      {"past the source", {8, 0, 24, 18}, {0, 0, 16, 18}, kOfxStatErrUnsupported, false},
  };
  for (const auto& c : cases) {
    // Only the source's bounds vary here. The output keeps its default layout, so the 16-wide
    // source refuses a window that the output alone would accept.
    Instance& effect = prepared(imageLayout(c.sourceBounds));
    EXPECT_EQ(effect.render(0, c.window).status, c.status) << c.name;
    EXPECT_EQ(rendered(effect), c.renders) << c.name;
    // Comparing with !c.renders tests both directions: a refused or empty window leaves the output
    // alone, and an accepted one does write to it.
    EXPECT_EQ(outputUntouched(effect), !c.renders) << c.name;
    expectEveryImageReleased(c.name);
  }
}

TEST_F(RenderTest, RenderScalesUpTo16AreAcceptedWhenBothImagesShareThem) {
  // The limit of 16 is inclusive and holds for each axis by itself, so {1, 16.5} is refused on y
  // alone. Zero and NaN are bad values too. The last three rows have valid numbers but an image
  // whose scale differs from the render's on at least one axis, which gives kOfxStatErrUnsupported
  // instead.
  const struct {
    OfxPointD scale;
    OfxPointD sourceScale;
    OfxPointD outputScale;
    OfxStatus status;
  } cases[] = {
      {{16, 16}, {16, 16}, {16, 16}, kOfxStatOK},
      {{0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}, kOfxStatOK},
      {{16.5, 16.5}, {16.5, 16.5}, {16.5, 16.5}, kOfxStatErrValue},
      {{1, 16.5}, {1, 16.5}, {1, 16.5}, kOfxStatErrValue},
      {{0, 1}, {1, 1}, {1, 1}, kOfxStatErrValue},
      {{1, std::nan("")}, {1, 1}, {1, 1}, kOfxStatErrValue},
      {{0.5, 0.5}, {0.5, 0.5}, {1, 1}, kOfxStatErrUnsupported},
      {{0.5, 0.5}, {1, 1}, {0.5, 0.5}, kOfxStatErrUnsupported},
      {{0.5, 0.5}, {0.5, 0.25}, {0.5, 0.5}, kOfxStatErrUnsupported},
  };
  for (const auto& c : cases) {
    ImageLayout source = imageLayout();
    ImageLayout output = imageLayout();
    // The images carry scales of their own, apart from the scale passed to render(), so a case can
    // make one of the three disagree.
    source.renderScale = c.sourceScale;
    output.renderScale = c.outputScale;
    Instance& effect = prepared(source, output);
    const std::string name = std::to_string(c.scale.x) + " x " + std::to_string(c.scale.y);
    EXPECT_EQ(effect.render(0, frameBox, c.scale).status, c.status) << name;
    EXPECT_EQ(outputUntouched(effect), c.status != kOfxStatOK) << name;
    // A bad number is found before any image is fetched.
    if (c.status == kOfxStatErrValue) {
      // This relies on the call log starting afresh for each case, because the accepted cases
      // earlier in the table do fetch images.
      EXPECT_TRUE(calls("clipGetImage").empty()) << name;
    }
    expectEveryImageReleased(name);
  }
}

// In layer mode, linear Rec.709 into a premultiplied output, every output
// pixel is the renderer's own, so the frame the plug-in describes shows.
TEST_F(RenderTest, ALinearLayerIsTheRendererOutputForTheHostsFrame) {
  // These three values are set again as parameters on each instance below. The two sets must stay
  // equal, or the expected pixels describe another picture.
  planets::Settings s;
  s.spin = 45;
  s.output = 1;
  s.encoding = 2;
  // Returns an edit to run on an instance later. The inner lambda copies the rate, since the
  // parameter it comes from is gone by the time the table is walked.
  const auto withRate = [](double rate) {
    return [rate](Instance& effect) {
      effect.clip("Source").props().setDouble(kOfxImageEffectPropFrameRate, rate);
    };
  };
  // The expected seconds are the time divided by the source's frame rate: 48 / 12 = 4 and 48 / 24
  // = 2. Without a frame rate the result is 2 as well, so 24 frames a second is the fallback. A
  // rate that is present but zero, negative or not finite is refused instead of falling back, and
  // the seconds of those rows are not used.
  const struct {
    const char* name;
    OfxTime time;
    OfxPointD scale;
    std::function<void(Instance&)> edit;
    OfxStatus status;
    double seconds;
  } cases[] = {
      {"no frame rate", 48, {1, 1},
       [](Instance& effect) { effect.clip("Source").props().erase(kOfxImageEffectPropFrameRate); },
       kOfxStatOK, 2},
      {"12 frames a second", 48, {1, 1}, withRate(12), kOfxStatOK, 4},
      {"half scale", 48, {0.5, 0.5}, withRate(24), kOfxStatOK, 2},
      {"frame rate 0", 48, {1, 1}, withRate(0), kOfxStatErrValue, 0},
      {"negative frame rate", 48, {1, 1}, withRate(-24), kOfxStatErrValue, 0},
      {"infinite frame rate", 48, {1, 1}, withRate(INFINITY), kOfxStatErrValue, 0},
      {"frame rate NaN", 48, {1, 1}, withRate(std::nan("")), kOfxStatErrValue, 0},
  };
  // Only the time differs between two of these layers, so a difference in a pixel comes from the
  // seconds alone.
  const auto layerAt = [&s](double seconds) {
    planets::Frame f = frameOf({0, 0, 32, 18});
    f.seconds = seconds;
    return planetLayer(s, f, frameBox);
  };
  ASSERT_NE(pixelBits(layerAt(2)[300]), pixelBits(layerAt(4)[300]))
      << "the scene must change with time for this test to see the seconds";

  for (const auto& c : cases) {
    // Source and output share one layout and one render scale, since a render with differing
    // scales is refused before the frame could be compared.
    ImageLayout images = imageLayout(frameBox, 4, kOfxImagePreMultiplied);
    images.renderScale = c.scale;
    Instance& effect = prepared(images, images);
    effect.setValue("spin", s.spin);
    effect.setValue("output", s.output);
    effect.setValue("encoding", s.encoding);
    // The edit has to follow prepared(), which sets up the clip, and come before the render that
    // reads the frame rate.
    c.edit(effect);
    ASSERT_EQ(effect.render(c.time, frameBox, c.scale).status, c.status) << c.name;
    expectEveryImageReleased(c.name);
    if (c.status != kOfxStatOK) {
      EXPECT_TRUE(outputUntouched(effect)) << c.name;
      continue;
    }
    // The region is read back from the source clip, so the expected frame follows what the host
    // reports rather than a size repeated here.
    planets::Frame frame = frameOf(*effect.clip("Source").regionOfDefinition());
    frame.renderScaleX = c.scale.x;
    frame.renderScaleY = c.scale.y;
    frame.seconds = c.seconds;
    const std::vector<planets::Pixel> expected = planetLayer(s, frame, frameBox);
    testhost::Image& out = image(effect, "Output");
    // ASSERT ends the whole test at the first differing pixel, so one wrong frame does not print
    // up to 32 * 18 = 576 failures.
    for (int y = 0; y < 18; ++y)
      for (int x = 0; x < 32; ++x)
        ASSERT_EQ(bitsOf(out.pixel(x, y), 4), pixelBits(at(expected, frameBox, x, y)))
            << c.name << " " << x << "," << y;
  }
}

TEST_F(RenderTest, ALayerNeedsAnRgbaOutputThatIsNotOpaque) {
  // Only the output's layout varies. Three components leave no room for the layer's alpha, and an
  // opaque image declares that its alpha carries no meaning, so both are refused.
  const struct {
    ImageLayout output;
    OfxStatus status;
  } cases[] = {
      {imageLayout(frameBox, 3), kOfxStatErrUnsupported},
      {imageLayout(frameBox, 4, kOfxImageOpaque), kOfxStatErrUnsupported},
      {imageLayout(frameBox, 4, kOfxImageUnPreMultiplied), kOfxStatOK},
      {imageLayout(frameBox, 4, kOfxImagePreMultiplied), kOfxStatOK},
  };
  // Default settings stand for an instance whose parameters are left alone. Setting the output to
  // a layer below does not matter here, because only whether the alpha is zero is compared.
  const std::vector<planets::Pixel> planet =
      planetLayer(planets::Settings{}, frameOf({0, 0, 32, 18}), frameBox);
  for (const auto& c : cases) {
    Instance& effect = prepared(imageLayout(), c.output);
    effect.setValue("output", 1);
    const std::string name = std::to_string(c.output.components) + " " + c.output.premultiplication;
    EXPECT_EQ(effect.render(0, frameBox).status, c.status) << name;
    expectEveryImageReleased(name);
    if (c.status != kOfxStatOK) {
      EXPECT_TRUE(outputUntouched(effect)) << name;
      continue;
    }
    // The source never shows through a layer: where the planet is
    // transparent the layer is empty.
    testhost::Image& out = image(effect, "Output");
    // The equality works both ways: a transparent planet pixel must give alpha 0, and a pixel the
    // planet covers must not.
    for (int y = 0; y < 18; ++y)
      for (int x = 0; x < 32; ++x)
        EXPECT_EQ(out.pixel(x, y)[3] == 0, at(planet, frameBox, x, y).a == 0) << name << " " << x << "," << y;
  }
}

// Where the planet's alpha is zero, over a source whose bytes mean the same in
// the output, the output is the source bit for bit; everywhere else it is
// composited.
TEST_F(RenderTest, TransparentPlanetPixelsCopyTheSourceBitForBit) {
  // A copy is expected only where the source and output agree in both component count and
  // premultiplication. The last three rows each break one of these, or both, and so must be
  // composited even where the planet is transparent.
  const struct {
    ImageLayout source;
    ImageLayout output;
    bool copies;
  } cases[] = {
      {imageLayout(frameBox, 4, kOfxImagePreMultiplied), imageLayout(frameBox, 4, kOfxImagePreMultiplied), true},
      {imageLayout(frameBox, 4, kOfxImageUnPreMultiplied), imageLayout(frameBox, 4, kOfxImageUnPreMultiplied),
       true},
      {imageLayout(frameBox, 4, kOfxImageOpaque), imageLayout(frameBox, 4, kOfxImageOpaque), true},
      {imageLayout(frameBox, 3), imageLayout(frameBox, 3), true},
      {imageLayout(frameBox, 4, kOfxImagePreMultiplied), imageLayout(frameBox, 4, kOfxImageUnPreMultiplied),
       false},
      {imageLayout(frameBox, 4, kOfxImageOpaque), imageLayout(frameBox, 4, kOfxImagePreMultiplied), false},
      {imageLayout(frameBox, 3), imageLayout(frameBox, 4), false},
  };
  const std::vector<planets::Pixel> planet =
      planetLayer(planets::Settings{}, frameOf({0, 0, 32, 18}), frameBox);
  int transparent = 0;
  // The comparison adds 1 for each pixel whose alpha is exactly zero.
  for (const planets::Pixel& p : planet) transparent += p.a == 0;
  // The frame needs both transparent and covered pixels. Without either kind, one half of the
  // comparison at the end would never be put to the test.
  ASSERT_GT(transparent, 0);
  ASSERT_LT(transparent, static_cast<int>(planet.size()));

  for (const auto& c : cases) {
    Instance& effect = prepared(c.source, c.output);
    // Values that compositing cannot keep: -0 turns into +0, alpha 2 into 1.
    testhost::Image& source = image(effect, "Source");
    // Written into the host's source image before the render, so that a copied pixel can be told
    // from a composited one.
    for (int y = 0; y < 18; ++y) {
      for (int x = 0; x < 32; ++x) {
        float* p = source.pixel(x, y);
        p[0] = -0.0f;
        if (c.source.components == 4) p[3] = 2.0f;
      }
    }
    const std::string name = std::to_string(c.source.components) + " " + c.source.premultiplication + " to " +
                             std::to_string(c.output.components) + " " + c.output.premultiplication;
    ASSERT_EQ(effect.render(0, frameBox).status, kOfxStatOK) << name;
    testhost::Image& out = image(effect, "Output");
    for (int y = 0; y < 18; ++y) {
      for (int x = 0; x < 32; ++x) {
        // Builds the pixel a plain copy would leave. An RGB source going to RGBA gives its three
        // floats followed by an alpha of 1, which is what resize() fills in.
        std::vector<float> kept(source.pixel(x, y), source.pixel(x, y) + c.source.components);
        // The alpha of 2 stored in an opaque source does not count, so even a copy is expected to
        // hold 1 there.
        if (c.source.premultiplication == kOfxImageOpaque) kept[3] = 1;
        kept.resize(static_cast<std::size_t>(c.output.components), 1.0f);
        const bool same =
            bitsOf(out.pixel(x, y), c.output.components) == bitsOf(kept.data(), c.output.components);
        // The output must equal the source exactly where a copy is due and differ elsewhere. The
        // -0 in red makes the second half testable: a composited pixel that looks the same still
        // has other bits.
        const bool copy = c.copies && at(planet, frameBox, x, y).a == 0;
        EXPECT_EQ(same, copy) << name << " " << x << "," << y;
      }
    }
  }
}

TEST_F(RenderTest, TheSourceMatteWeighsThePlanetByTheSourceAlpha) {
  // The weight is the source alpha for matte 1 and one minus it for matte 2, held to 0..1. Alpha
  // -0.5 gives 0 inside and 1.5, held to 1, outside; alpha 3 gives 1 inside and -2, held to 0,
  // outside. Infinite alpha is refused even with matte 0, which does not use it for weighing.
  const struct {
    const char* name;
    int matte;
    float alpha;
    OfxStatus status;
    bool planetShows;
  } cases[] = {
      {"inside alpha -0.5", 1, -0.5f, kOfxStatOK, false},
      {"outside alpha -0.5", 2, -0.5f, kOfxStatOK, true},
      {"inside alpha 3", 1, 3.0f, kOfxStatOK, true},
      {"outside alpha 3", 2, 3.0f, kOfxStatOK, false},
      {"inside infinite alpha", 1, INFINITY, kOfxStatErrValue, false},
      {"ignored infinite alpha", 0, INFINITY, kOfxStatErrValue, false},
  };
  // The planet over an opaque-alpha source, weighted 1.
  Instance& reference = prepared();
  image(reference, "Source").fill({0.2f, 0.2f, 0.2f, 1.0f});
  ASSERT_EQ(reference.render(0, frameBox).status, kOfxStatOK);

  for (const auto& c : cases) {
    Instance& effect = prepared();
    // The colour matches the reference's source, so a planet at full weight has to give the same
    // three colour floats.
    image(effect, "Source").fill({0.2f, 0.2f, 0.2f, c.alpha});
    effect.setValue("sourceMatte", c.matte);
    ASSERT_EQ(effect.render(0, frameBox).status, c.status) << c.name;
    expectEveryImageReleased(c.name);
    if (c.status != kOfxStatOK) {
      EXPECT_TRUE(outputUntouched(effect)) << c.name;
      continue;
    }
    // The colour is compared; the alpha follows the source's alpha.
    const float* got = image(effect, "Output").pixel(16, 9);
    // Pixel (16, 9) is the middle of the 32 x 18 frame, and the reference there shows the planet
    // at full weight.
    const float* planet = image(reference, "Output").pixel(16, 9);
    if (c.planetShows) {
      EXPECT_EQ(bitsOf(got, 3), bitsOf(planet, 3)) << c.name;
    } else {
      // At weight 0 the source pixel comes through whole, its alpha of -0.5 or 3 included: the
      // limits apply to the weight, not to the stored alpha.
      EXPECT_EQ(bitsOf(got, 4), bitsOf(image(effect, "Source").pixel(16, 9), 4)) << c.name;
    }
  }
}

TEST_F(RenderTest, TheMaskIsLeasedAfterTheRenderAndWeighsThePlanet) {
  enum class Shows { Planet, Source };
  constexpr Shows planet = Shows::Planet;
  constexpr Shows source = Shows::Source;
  constexpr OfxStatus ok = kOfxStatOK;
  const OfxRectI leftHalf{0, 0, 16, 18};
  const auto withMask = [](ImageLayout s) { return std::optional<ImageLayout>(s); };
  const auto scaled = [](ImageLayout s, OfxPointD scale) {
    s.renderScale = scale;
    return s;
  };
  const auto stretched = [](ImageLayout s, double aspect) {
    s.pixelAspect = aspect;
    return s;
  };
  // Inside and outside refer to the mask image's bounds. Beyond them the mask counts as 0, so
  // inverting a left-half mask of 1 gives 0 on the left and 1 on the right. A value of 4 weighs as
  // 1. An RGB mask counts as 1 even when black, and an RGBA mask goes by its alpha, not its
  // colours. The refused rows leave the last two fields at their defaults, which are not read.
  const struct {
    const char* name;
    std::optional<ImageLayout> mask;
    std::vector<float> value;
    int invert;
    OfxStatus status;
    Shows inside = Shows::Source;
    Shows outside = Shows::Source;
  } cases[] = {
      // clang-format off
      {"alpha mask over the left half", withMask(imageLayout(leftHalf, 1)), {1}, 0, ok, planet, source},
      {"inverted", withMask(imageLayout(leftHalf, 1)), {1}, 1, ok, source, planet},
      {"alpha above 1", withMask(imageLayout(leftHalf, 1)), {4}, 0, ok, planet, source},
      {"RGB mask", withMask(imageLayout(leftHalf, 3)), {0, 0, 0}, 0, ok, planet, source},
      {"RGBA mask of alpha 0", withMask(imageLayout(leftHalf, 4)), {1, 1, 1, 0}, 0, ok, source, source},
      {"RGBA mask of alpha 0, inverted", withMask(imageLayout(leftHalf, 4)), {1, 1, 1, 0}, 1, ok, planet,
       planet},
      {"mask at another render scale", withMask(scaled(imageLayout(frameBox, 1), {0.5, 0.5})), {1}, 0,
       kOfxStatErrUnsupported},
      {"mask of another pixel aspect", withMask(stretched(imageLayout(frameBox, 1), 2)), {1}, 0,
       kOfxStatErrUnsupported},
      {"mask value NaN", withMask(imageLayout(frameBox, 1)), {std::nanf("")}, 0, kOfxStatErrValue},
      // Its columns beyond the frame are infinite, and never read.
      {"mask wider than the frame", withMask(imageLayout({0, 0, 64, 18}, 1)), {1}, 0, ok, planet, planet},
      // clang-format on
  };
  // Rendered in the same context but with no mask set, this supplies the pixels expected wherever
  // the planet shows at full weight.
  Instance& reference = prepared(imageLayout(), imageLayout(), general);
  ASSERT_EQ(reference.render(0, frameBox).status, kOfxStatOK);

  for (const auto& c : cases) {
    Instance& effect = prepared(imageLayout(), imageLayout(), general);
    // Each row of the table has a mask, so the optional can be dereferenced without a check.
    testhost::Image& mask = effect.clip("Mask").setImage(*c.mask);
    mask.fill(c.value);
    // This has to come after fill(), which would overwrite it. Masks ending at column 16 or 32
    // skip the inner loop; the 64-wide one gets columns 32 to 63.
    for (int y = c.mask->bounds.y1; y < c.mask->bounds.y2; ++y)
      for (int x = frameBox.x2; x < c.mask->bounds.x2; ++x) mask.pixel(x, y)[0] = INFINITY;
    effect.setValue("invertMask", c.invert);
    ASSERT_EQ(effect.render(0, frameBox).status, c.status) << c.name;
    expectEveryImageReleased(c.name);
    if (c.status != kOfxStatOK) {
      // Refused only once the planet is rendered.
      EXPECT_TRUE(rendered(effect)) << c.name;
      EXPECT_TRUE(outputUntouched(effect)) << c.name;
      continue;
    }
    const OfxRectI& m = c.mask->bounds;
    for (int y = 0; y < 18; ++y) {
      for (int x = 0; x < 32; ++x) {
        // Bounds are half-open, so for the left half column 15 is inside and column 16 is outside.
        const bool inside = m.x1 <= x && x < m.x2 && m.y1 <= y && y < m.y2;
        const float* expected = (inside ? c.inside : c.outside) == Shows::Planet
                                    ? image(reference, "Output").pixel(x, y)
                                    : image(effect, "Source").pixel(x, y);
        ASSERT_EQ(bitsOf(image(effect, "Output").pixel(x, y), 4), bitsOf(expected, 4))
            << c.name << " " << x << "," << y;
      }
    }
  }
}

TEST_F(RenderTest, AnAbortedRenderWritesNothingAndReleasesEveryImage) {
  constexpr unsigned rows = 18;
  // Queries are counted from 1, so a 0 in either column never matches and switches that way of
  // counting off. With both at 0 the render runs to its end.
  const struct {
    const char* name;
    unsigned query;      // the query answered yes, counted from the first
    unsigned afterMask;  // or counted from the fetch of the mask
    bool completes;
  } cases[] = {
      {"before leasing", 1, 0, false},
      {"inside the renderer", 2, 0, false},
      {"at the first row", 0, 1, false},
      {"at the second row", 0, 2, false},
      {"after the last row", 0, rows + 1, false},
      {"never", 0, 0, true},
  };
  for (const auto& c : cases) {
    Instance& effect = prepared(imageLayout(), imageLayout(), general);
    effect.clip("Mask").setImage(imageLayout(frameBox, 1)).fill({1});
    unsigned afterMask = 0;
    // The mask is fetched only after the renderer has finished. Counting from that call reaches a
    // given compositing row without knowing how many queries the renderer itself made.
    effect.setAbort([&](unsigned query) {
      bool maskFetched = false;
      for (const testhost::Call& call : host.session().calls())
        maskFetched = maskFetched || (call.function == "clipGetImage" && call.name == "Mask");
      // The count goes up before it is compared, so the first query after the fetch is number 1,
      // the one at the first row.
      if (maskFetched) ++afterMask;
      return query == c.query || (maskFetched && afterMask == c.afterMask);
    });
    // An abort is not an error: the action still returns kOfxStatOK, and only the untouched output
    // shows that it stopped.
    EXPECT_EQ(effect.render(0, frameBox).status, kOfxStatOK) << c.name;
    // The abort after the last row is the strictest case. By then 18 rows are composited, yet the
    // output must be untouched, so writing to it has to wait until the final query is answered.
    EXPECT_EQ(outputUntouched(effect), !c.completes) << c.name;
    expectEveryImageReleased(c.name);
    if (c.query == 1) {
      EXPECT_TRUE(calls("clipGetImage").empty()) << c.name;
    }
    // One query at each row and one after the last, none per pixel.
    if (c.completes) {
      EXPECT_EQ(afterMask, rows + 1);
    }
  }
}

// Every image layout gives the same pixels inside the window and leaves
// everything else in the output's memory, row padding included, as it was.
TEST_F(RenderTest, EveryRowLayoutGivesTheSamePixelsAndNothingOutsideTheWindowIsWritten) {
  // The negative origin catches offsets that take the first pixel to be 0,0. The window stays
  // inside the bounds on four sides, leaving three columns on the left and right and two rows at
  // the bottom and top that must not change.
  const OfxRectI bounds{-4, -2, 28, 16};
  const OfxRectI window{-1, 0, 25, 14};
  const struct {
    const char* name;
    int components;
    bool bottomUp;
    int padding;
  } cases[] = {
      {"RGBA bottom-up", 4, true, 0},
      {"RGBA padded", 4, false, 12},
      {"RGBA bottom-up padded", 4, true, 20},
      {"RGB padded", 3, false, 4},
      {"RGB bottom-up padded", 3, true, 8},
  };
  for (const auto& c : cases) {
    // The default layout with the same bounds and components gives the pixels each special layout
    // is compared with.
    Instance& plain = prepared(imageLayout(bounds, c.components), imageLayout(bounds, c.components));
    ASSERT_EQ(plain.render(0, window).status, kOfxStatOK) << c.name;

    ImageLayout laid = imageLayout(bounds, c.components);
    laid.bottomUp = c.bottomUp;
    laid.rowPadding = c.padding;
    // The source and the output both get the layout, so reading and writing rows are tested
    // together.
    Instance& effect = prepared(laid, laid);
    ASSERT_EQ(effect.render(0, window).status, kOfxStatOK) << c.name;
    expectEveryImageReleased(c.name);

    testhost::Image& out = image(effect, "Output");
    for (int y = bounds.y1; y < bounds.y2; ++y) {
      for (int x = bounds.x1; x < bounds.x2; ++x) {
        const bool inside = window.x1 <= x && x < window.x2 && window.y1 <= y && y < window.y2;
        const std::vector<std::uint32_t> got = bitsOf(out.pixel(x, y), c.components);
        if (inside) {
          ASSERT_EQ(got, bitsOf(image(plain, "Output").pixel(x, y), c.components))
              << c.name << " " << x << "," << y;
        } else {
          // The host's fill value, repeated for each component. Finding its exact bits shows that
          // the pixel was not written.
          const std::vector<float> marker(static_cast<std::size_t>(c.components), untouched);
          ASSERT_EQ(got, bitsOf(marker.data(), c.components)) << c.name << " " << x << "," << y;
        }
      }
    }
    // The padding after each row and the margins around the rows keep the
    // host's canary.
    EXPECT_TRUE(out.guardsIntact()) << c.name;
  }
}

// A host may hand out rows a gigabyte or more apart; row offsets beyond 2^31
// bytes must land on the rows the host described.
TEST_F(RenderTest, RowsFarApartAreAddressedExactly) {
  constexpr std::size_t gib = std::size_t{1} << 30;
  // In the first case the rows start at 0, 1 and 2 GiB. In the second, row 0 starts at 2 GiB and
  // the stride of -2^31 bytes puts row 1 at offset 0, so both cases stay inside the mapping.
  const struct {
    const char* name;
    int rows;
    int rowBytes;
    std::size_t firstRow;  // offset of the first row in the mapping
  } cases[] = {
      {"a gigabyte apart, three rows", 3, 1 << 30, 0},
      {"the most negative stride, two rows", 2, INT_MIN, 2 * gib},
  };
  constexpr int width = 8;
  // A row takes 8 pixels * 4 floats * 4 bytes = 128 bytes, so source and output rows 4096 bytes
  // apart do not overlap.
  constexpr std::size_t outputOffset = 4096;  // the output's rows sit beside the source's
  for (const auto& c : cases) {
    // The highest row starts at 2 GiB + 4096, and the second 4096 bytes leave room for its
    // contents.
    const std::size_t size = 2 * gib + 2 * outputOffset;
    // Anonymous pages take up memory only once touched, and MAP_NORESERVE asks for no swap to be
    // set aside. The test therefore needs over 2 GiB of address space but only a few pages of
    // memory.
    void* mapping =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) GTEST_SKIP() << "no room for a " << size << "-byte mapping";
    auto* base = static_cast<unsigned char*>(mapping);
    // y is widened before the multiplication, because row 2 at 2^30 bytes a row is 2^31, one more
    // than a 32-bit int can hold.
    const auto rowOf = [&](std::size_t offset, int y) {
      return reinterpret_cast<float*>(base + c.firstRow + offset +
                                      static_cast<std::ptrdiff_t>(y) * c.rowBytes);
    };

    Instance& effect = prepared(imageLayout({0, 0, width, c.rows}), imageLayout({0, 0, width, c.rows}));
    effect.setValue("opacity", 0);  // every pixel is then a copy of the source
    for (int y = 0; y < c.rows; ++y) {
      for (int i = 0; i < width * 4; ++i) {
        // No two floats share a value: a row has 32 of them and the rows are 100 steps apart, so
        // row 2 ends at 0.231. A row read from the wrong place therefore shows up.
        rowOf(0, y)[i] = static_cast<float>(y * 100 + i) / 1000;
        rowOf(outputOffset, y)[i] = untouched;
      }
    }
    // The images were made with an ordinary layout; only their data pointer and stride are
    // replaced. The pointer is the address of row 0, which with a negative stride is not the
    // lowest address in use.
    for (auto [clip, offset] : {std::pair{"Source", std::size_t{0}}, std::pair{"Output", outputOffset}}) {
      testhost::PropertySet& props = image(effect, clip).props();
      props.setPointer(kOfxImagePropData, rowOf(offset, 0));
      props.setInt(kOfxImagePropRowBytes, c.rowBytes);
    }
    // The checks from here on are EXPECTs, so a failure does not leave the test before munmap().
    EXPECT_EQ(effect.render(0, {0, 0, width, c.rows}).status, kOfxStatOK) << c.name;
    expectEveryImageReleased(c.name);
    for (int y = 0; y < c.rows; ++y)
      for (int i = 0; i < width * 4; ++i)
        EXPECT_EQ(rowOf(outputOffset, y)[i], rowOf(0, y)[i]) << c.name << " row " << y << " float " << i;
    // The two images still point into the mapping, so this instance must not render again after
    // this call.
    munmap(mapping, size);
  }
}

}  // namespace
}  // namespace plugintest
