#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "render/Renderer.h"
#include "render/volume/DensityOccupancy.h"
#include "tests/cloudsun/CloudWorld.h"
#include "tests/support/TestWorlds.h"

namespace planets {
namespace {

using cloud_test::cloudWorld;
using cloud_test::columns;
using cloud_test::litWorld;
using cloud_test::rows;
using cloud_test::uniform;

constexpr int layers = 28;
constexpr double pi = std::numbers::pi;

struct Voxel {
  const char* what;
  int column;
  int row;
  int layer;
  float value;
};

// A volume of +0.0 but for one voxel, and a point of the shell given in
// voxel coordinates (column, row, layer), in the renderer's body frame.
class OneVoxel {
 public:
  explicit OneVoxel(const Voxel& voxel)
      : renderer_(cloudWorld(litWorld(60, 20), uniform(0))),
        volume_(std::make_shared<std::vector<float>>(static_cast<std::size_t>(columns) * rows *
                                                     layers)) {
    const std::size_t index =
        (static_cast<std::size_t>(voxel.layer) * rows + voxel.row) * columns + voxel.column;
    (*volume_)[index] = voxel.value;
    renderer_->densityVolume = volume_;
    occupancy_ = DensityOccupancy::build(*volume_, columns, rows, layers, test_support::noProgress());
  }

  V point(double column, double row, double layer) const {
    const double longitude = (column / columns - 0.5) * 2 * pi;
    const double latitude = (row / (rows - 1) - 0.5) * pi;
    const double radius =
        1 + renderer_->settings.cloudHeight * (0.16 + 1.34 * layer / (layers - 1));
    const V w = radius * V{std::sin(longitude) * std::cos(latitude), std::sin(latitude),
                           std::cos(longitude) * std::cos(latitude)};
    return renderer_->fromWeather(w);
  }

  // The read without and with the occupancy.
  double exact(V p) {
    renderer_->densityOccupancy = nullptr;
    return renderer_->cloudVolumeDensity(p);
  }
  double skipping(V p, SimdPath path) {
    renderer_->densityOccupancy = occupancy_;
    renderer_->densityPath = path;
    return renderer_->cloudVolumeDensity(p);
  }
  const DensityOccupancy& occupancy() const { return *occupancy_; }
  const Renderer& renderer() const { return *renderer_; }

 private:
  std::unique_ptr<Renderer> renderer_;
  std::shared_ptr<std::vector<float>> volume_;
  std::shared_ptr<const DensityOccupancy> occupancy_;
};

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Reads around a lone voxel, wherever it sits (the wrapped column, the pole
// rows, the bottom and top layers), give the same bits with the occupancy as
// without it; a -0.0 or NaN voxel is kept too.
TEST(DensityOccupancy, ReadsAroundALoneVoxelAreExact) {
  const Voxel voxels[] = {
      {"middle", 20, 16, 13, 0.5f},
      {"first column", 0, 10, 5, 0.25f},
      {"last column", columns - 1, 22, 8, 1.0f},
      {"south pole row", 7, 0, 3, 0.75f},
      {"north pole row", 40, rows - 1, 20, 0.5f},
      {"row next to the pole", 33, rows - 2, 1, 0.5f},
      {"bottom layer", 50, 12, 0, 0.5f},
      {"top layer", 3, 18, layers - 1, 0.5f},
      {"negative zero", 20, 16, 13, -0.0f},
      {"not a number", 20, 16, 13, std::nanf("")},
  };
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> offset(-3, 3);
  for (const Voxel& voxel : voxels) {
    SCOPED_TRACE(voxel.what);
    OneVoxel world(voxel);
    int touched = 0;
    for (int k = 0; k < 20000; ++k) {
      const double layer = std::clamp(voxel.layer + offset(random), 0.0, layers - 1.0);
      const double row = std::clamp(voxel.row + offset(random), 0.0, rows - 1.0);
      const V p = world.point(voxel.column + offset(random), row, layer);
      const double exact = world.exact(p);
      touched += bits(exact) != 0;
      for (const SimdPath path : {SimdPath::scalar, SimdPath::fast}) {
        ASSERT_EQ(bits(world.skipping(p, path)), bits(exact)) << p.x << " " << p.y << " " << p.z;
      }
    }
    // A -0.0 voxel meets +0.0 weights somewhere in every read, so it reads +0.
    if (voxel.value != 0) {
      EXPECT_GT(touched, 200);
    }
  }
}

// The test of four copies of one point on the fast path: whether all clear.
ORRELUX_AVX2 bool clearOnFastPath(const DensityOccupancy& occupancy, V w, int k0) {
  return occupancy.clear(_mm256_set1_pd(w.x), _mm256_set1_pd(w.y), _mm256_set1_pd(w.z),
                         _mm_set1_epi32(k0)) == 15;
}

// Far from the one occupied voxel every read is known to be clear, except on
// the polar axis, where the longitude cannot be estimated.
TEST(DensityOccupancy, FarFromTheCloudEveryReadIsClear) {
  OneVoxel world({"middle", 20, 16, 13, 0.5f});
  const Renderer& r = world.renderer();
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> column(36, 60);
  std::uniform_real_distribution<double> row(1, rows - 2);
  std::uniform_real_distribution<double> layer(0.01, layers - 1.01);
  for (int k = 0; k < 1000; ++k) {
    const V w = r.toWeather(world.point(column(random), row(random), layer(random)));
    const double z = ((length(w) - 1) / r.settings.cloudHeight - 0.16) / 1.34 * (layers - 1);
    const int k0 = std::min(static_cast<int>(std::floor(z)), layers - 2);
    const int lower[2] = {k0, k0};
    bool clear[2] = {false, false};
    world.occupancy().clear(_mm_set1_pd(w.x), _mm_set1_pd(w.y), _mm_set1_pd(w.z), lower, clear);
    EXPECT_TRUE(clear[0] && clear[1]);
    if (bestSimdPath() == SimdPath::fast) {
      EXPECT_TRUE(clearOnFastPath(world.occupancy(), w, k0));
    }
  }
  const int lower[2] = {13, 13};
  bool clear[2] = {true, true};
  world.occupancy().clear(_mm_set1_pd(0), _mm_set1_pd(1.001), _mm_set1_pd(0), lower, clear);
  EXPECT_FALSE(clear[0] || clear[1]);
  if (bestSimdPath() == SimdPath::fast) {
    EXPECT_FALSE(clearOnFastPath(world.occupancy(), {0, 1.001, 0}, 13));
  }
}

// A whole volume: every batch read, at random points of the shell and just
// outside it, matches the read of each point alone without occupancy. The
// deck fills its lower layers, whose reads go untested; above both fields'
// tops the layers are empty, and their reads are skipped untested.
struct Field {
  const char* what;
  double (*density)(V d, double altitude);
  bool lowLayersTested;
};

void PrintTo(const Field& field, std::ostream* out) { *out << field.what; }

class BatchReads : public ::testing::TestWithParam<Field> {};

TEST_P(BatchReads, MatchEachReadAloneWithoutOccupancy) {
  const Field& field = GetParam();
  const auto r = cloudWorld(litWorld(60, 20), field.density);
  const std::shared_ptr<const DensityOccupancy> occupancy = r->densityOccupancy;
  EXPECT_EQ(occupancy->tested(2), field.lowLayersTested);
  EXPECT_FALSE(occupancy->empty(2));
  EXPECT_TRUE(occupancy->empty(layers - 2));
  EXPECT_FALSE(occupancy->tested(layers - 2));
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::uniform_real_distribution<double> height(0.1, 1.6);
  std::vector<V> points;
  for (int k = 0; k < 5001; ++k) {
    const V d = normalize(V{unit(random), unit(random), unit(random)});
    points.push_back(d * (1 + height(random) * r->settings.cloudHeight));
  }
  std::vector<double> x, y, z;
  for (const V& p : points) {
    x.push_back(p.x);
    y.push_back(p.y);
    z.push_back(p.z);
  }
  // Both paths of the first stages, and batches of every length their
  // groups of two and four split unevenly.
  std::vector<std::vector<double>> batches;
  for (const SimdPath path : {SimdPath::scalar, SimdPath::fast}) {
    r->densityPath = path;
    for (const int length : {1, 3, 5, 6, 31, 33, static_cast<int>(points.size())}) {
      std::vector<double>& batch = batches.emplace_back(points.size());
      for (std::size_t first = 0; first < points.size(); first += length) {
        const int n = std::min(length, static_cast<int>(points.size() - first));
        r->cloudVolumeDensities(&x[first], &y[first], &z[first], n, &batch[first]);
      }
    }
  }
  r->densityOccupancy = nullptr;
  r->densityPath = SimdPath::scalar;
  int skippable = 0;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const double alone = r->cloudVolumeDensity(points[k]);
    skippable += alone == 0;
    for (const std::vector<double>& batch : batches) ASSERT_EQ(bits(batch[k]), bits(alone)) << k;
  }
  EXPECT_GT(skippable, 1000);
}

double patchy(V d, double altitude) {
  return std::sin(9 * d.x) * std::cos(7 * d.z) > 0.7 && altitude < 1.1 ? 0.6 : 0.0;
}

double deckUnderPatchyTops(V d, double altitude) {
  return altitude < 0.5 ? 0.3 : patchy(d, altitude);
}

INSTANTIATE_TEST_SUITE_P(Fields, BatchReads,
                         ::testing::Values(Field{"patchy", patchy, true},
                                           Field{"deck", deckUnderPatchyTops, false}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace planets
