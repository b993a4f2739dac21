#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "foundation/BoundedParallel.h"
#include "render/Pyramid.h"
#include "tests/support/TestWorlds.h"

namespace planets {
namespace {

using test_support::bareWorld;
using test_support::frameOfSize;
using test_support::makeRenderer;

constexpr double pi = std::numbers::pi;

class PyramidTest : public ::testing::Test {
 protected:
  // Level 0 of a width x layers grid, each texel set by f(column, row, layer).
  template <class F>
  static std::shared_ptr<const std::vector<float>> grid(int width, int layers, F f) {
    const int rows = width / 2 + 1;
    auto texels =
        std::make_shared<std::vector<float>>(static_cast<std::size_t>(width) * rows * layers);
    for (int k = 0; k < layers; ++k) {
      for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < width; ++c)
          (*texels)[(static_cast<std::size_t>(k) * rows + r) * width + c] = f(c, r, k);
      }
    }
    return texels;
  }

  static float texel(const Renderer::Pyramid& p, int level, int c, int r, int k) {
    const int w = p.width >> level;
    const int rows = w / 2 + 1;
    return (*p.levels[level])[(static_cast<std::size_t>(k) * rows + r) * w + c];
  }

  static V direction(double latitude, double longitude) {
    return {std::sin(longitude) * std::cos(latitude), std::sin(latitude),
            std::cos(longitude) * std::cos(latitude)};
  }

  std::unique_ptr<Renderer> renderer = makeRenderer(bareWorld(), frameOfSize(64, 64));
};

TEST_F(PyramidTest, LevelsHalveDownToWidth16AndShareLevel0) {
  struct Case {
    int width;
    int layers;
    std::vector<int> widths;
  };
  for (const Case& c :
       {Case{16, 1, {16}}, Case{32, 1, {32, 16}}, Case{128, 3, {128, 64, 32, 16}}}) {
    const auto level0 = grid(c.width, c.layers, [](int, int, int) { return 0.0f; });
    const auto pyramid = renderer->makePyramid(level0, c.width, c.layers);
    EXPECT_EQ(pyramid->width, c.width);
    EXPECT_EQ(pyramid->layers, c.layers);
    ASSERT_EQ(pyramid->levels.size(), c.widths.size()) << "width " << c.width;
    EXPECT_EQ(pyramid->levels[0], level0);
    for (std::size_t l = 0; l < c.widths.size(); ++l) {
      const int w = c.widths[l];
      EXPECT_EQ(pyramid->levels[l]->size(), static_cast<std::size_t>(w) * (w / 2 + 1) * c.layers);
    }
  }
}

TEST_F(PyramidTest, RejectsWidthsThatAreNotPowersOfTwoFrom16AndMismatchedGrids) {
  // Odd halvings would misregister the coarse levels, so they are refused.
  for (const int width : {100, 48, 24, 8, 0, -16}) {
    const auto level0 =
        std::make_shared<std::vector<float>>(width > 0 ? width * (width / 2 + 1) : 0);
    EXPECT_THROW(renderer->makePyramid(level0, width, 1), std::logic_error) << width;
  }
  const auto short0 = std::make_shared<std::vector<float>>(32 * 17 - 1);
  EXPECT_THROW(renderer->makePyramid(short0, 32, 1), std::logic_error);
  EXPECT_THROW(renderer->makePyramid(grid(32, 2, [](int, int, int) { return 0.0f; }), 32, 1),
               std::logic_error);
  EXPECT_THROW(renderer->makePyramid(nullptr, 32, 1), std::logic_error);
}

TEST_F(PyramidTest, ConstantGridStaysConstant) {
  const float value = 0.3f;
  const auto pyramid =
      renderer->makePyramid(grid(64, 3, [&](int, int, int) { return value; }), 64, 3);
  for (const auto& level : pyramid->levels) {
    for (const float t : *level) ASSERT_EQ(t, value);
  }
  for (const double footprint : {0.0, 0.05, 0.2, 10.0}) {
    for (const V d : {V{0, 1, 0}, V{0, -3, 0}, V{1, 0.2, -0.4}, V{-0.3, -0.9, 0.1}}) {
      EXPECT_NEAR(renderer->samplePyramid(*pyramid, d, 1.3, footprint), value, 1e-7);
    }
  }
}

TEST_F(PyramidTest, PoleRowsAreTheMeanOfTheTwoSourceRowsNearestThePole) {
  const int w = 64;
  const auto level0 =
      grid(w, 2, [](int c, int r, int k) { return float(std::sin(0.7 * c + 1.3 * r + 2.1 * k)); });
  const auto pyramid = renderer->makePyramid(level0, w, 2);
  const int rows = w / 2 + 1;
  for (int k = 0; k < 2; ++k) {
    double south = 0;
    double north = 0;
    for (int c = 0; c < w; ++c) {
      south += (texel(*pyramid, 0, c, 0, k) + double(texel(*pyramid, 0, c, 1, k))) / 2;
      north +=
          (texel(*pyramid, 0, c, rows - 1, k) + double(texel(*pyramid, 0, c, rows - 2, k))) / 2;
    }
    const int lastRow = (w / 2) / 2;
    for (int c = 0; c < w / 2; ++c) {
      EXPECT_FLOAT_EQ(texel(*pyramid, 1, c, 0, k), float(south / w)) << "layer " << k;
      EXPECT_FLOAT_EQ(texel(*pyramid, 1, c, lastRow, k), float(north / w)) << "layer " << k;
    }
  }
  // A pole is one point: the coarse levels read the same there whatever the
  // longitude (level 0 is the caller's own data).
  for (const double footprint : {0.06, 0.3}) {
    EXPECT_NEAR(renderer->samplePyramid(*pyramid, direction(pi / 2, 0.4), 0, footprint),
                renderer->samplePyramid(*pyramid, direction(pi / 2, -2.9), 0, footprint), 1e-6);
  }
}

TEST_F(PyramidTest, HalvingWrapsAcrossColumnZero) {
  const int w = 32;
  // A single bright texel in the last column of source row 10: the coarse
  // texel at row 5 picks it up in its last column and, across the seam, in
  // column 0, with weights 1/2 (row) times 1/4 (column).
  const auto pyramid = renderer->makePyramid(
      grid(w, 1, [&](int c, int r, int) { return c == w - 1 && r == 10 ? 1.0f : 0.0f; }), w, 1);
  EXPECT_EQ(texel(*pyramid, 1, 0, 5, 0), 0.125f);
  EXPECT_EQ(texel(*pyramid, 1, w / 2 - 1, 5, 0), 0.125f);
  EXPECT_EQ(texel(*pyramid, 1, 1, 5, 0), 0.0f);
}

TEST_F(PyramidTest, LookupWrapsAcrossTheDateLine) {
  const int w = 64;
  // Column 0 (longitude -180 degrees) is 1, every other column 0.
  const auto pyramid =
      renderer->makePyramid(grid(w, 1, [](int c, int, int) { return c == 0 ? 1.0f : 0.0f; }), w, 1);
  struct Case {
    V direction;
    double expected;
  };
  const auto atColumn = [&](double x) { return direction(0.3, (x / w - 0.5) * 2 * pi); };
  const Case cases[] = {
      {V{0, 0, -1}, 1},            // +180 degrees: x = w, which is column 0 again
      {V{-0.0, 0, -1}, 1},         // -180 degrees: x = 0
      {atColumn(w - 0.25), 0.75},  // just west of +180: columns w - 1 and 0
      {atColumn(0.5), 0.5},        // columns 0 and 1
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(renderer->samplePyramid(*pyramid, c.direction, 0, 0), c.expected, 1e-9)
        << c.direction.x << " " << c.direction.z;
  }
}

TEST_F(PyramidTest, FootprintChoosesTheLevel) {
  const int w = 64;
  // Alternate columns: 1 in even columns at level 0, 0.5 in every coarser level.
  const auto pyramid = renderer->makePyramid(
      grid(w, 1, [](int c, int, int) { return c % 2 == 0 ? 1.0f : 0.0f; }), w, 1);
  const double texelWidth = 2 * pi / w;  // one level-0 texel along the equator
  struct Case {
    double latitude;
    double footprint;
    double expected;
  };
  const Case cases[] = {
      {0, 0, 1},                               // finest level
      {0, texelWidth, 1},                      // one texel: still level 0 alone
      {0, std::sqrt(2.0) * texelWidth, 0.75},  // lod 0.5: halfway to level 1
      {0, 2 * texelWidth, 0.5},                // level 1
      {0, 1e6, 0.5},                           // the last level alone
      // Near the pole the parallel's cosine is held at 0.2, so this is one texel.
      {85 * pi / 180, 0.2 * texelWidth, 1},
  };
  for (const Case& c : cases) {
    // Longitude 0 is column 32, an even column.
    EXPECT_NEAR(renderer->samplePyramid(*pyramid, direction(c.latitude, 0), 0, c.footprint),
                c.expected, 1e-6)
        << "latitude " << c.latitude << " footprint " << c.footprint;
  }
}

TEST_F(PyramidTest, LayerCoordinateIsClampedAndBlended) {
  const auto pyramid =
      renderer->makePyramid(grid(16, 3, [](int, int, int k) { return float(k); }), 16, 3);
  const auto single =
      renderer->makePyramid(grid(16, 1, [](int, int, int) { return 0.25f; }), 16, 1);
  const V d{0.2, 0.5, 0.7};
  for (const auto& [layer, expected] :
       {std::pair{-1.0, 0.0}, {0.0, 0.0}, {0.25, 0.25}, {1.5, 1.5}, {2.0, 2.0}, {7.0, 2.0}}) {
    EXPECT_NEAR(renderer->samplePyramid(*pyramid, d, layer, 0), expected, 1e-9) << layer;
    EXPECT_NEAR(renderer->samplePyramid(*single, d, layer, 0), 0.25, 1e-9) << layer;
  }
}

TEST_F(PyramidTest, SerialAndParallelBuildsAgreeBitForBit) {
  const int w = 256;
  const auto level0 = grid(w, 2, [](int c, int r, int k) {
    return float(std::cos(0.37 * c * (k + 1)) * std::sin(0.11 * r));
  });
  const auto parallel = renderer->makePyramid(level0, w, 2);
  std::shared_ptr<const Renderer::Pyramid> serial;
  {
    const auto noWorkers = foundation::holdWorkerSlots();
    serial = renderer->makePyramid(level0, w, 2);
  }
  ASSERT_EQ(serial->levels.size(), parallel->levels.size());
  for (std::size_t l = 1; l < serial->levels.size(); ++l)
    EXPECT_EQ(*serial->levels[l], *parallel->levels[l]) << l;
}

}  // namespace
}  // namespace planets
