/*
 * Checks a land map that is looked up by direction and footprint, stored as a pyramid of 11
 * latitude-longitude levels. The helpers turn a level, row and column into the direction of a
 * texel's centre and the footprint that selects exactly that level, so single stored bytes can be
 * read back through earthLand alone. From those bytes the tests verify the averaging between
 * levels, the behaviour at the poles and the date line, and the blending across levels. Others
 * cover known places, NaN input and first calls made from several threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <latch>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

#include "render/surface/EarthLand.h"

namespace planets {
namespace {

constexpr double pi = std::numbers::pi;
// Halving 2048 x 1024 ten times ends at 2 x 1, so the levels run from 0 to 10.
constexpr int levelCount = 11;

int levelWidth(int k) { return 2048 >> k; }
int levelHeight(int k) { return 1024 >> k; }

double radians(double degrees) { return degrees * pi / 180; }

// The y axis points to the north pole, +z to longitude 0 on the equator and +x to longitude 90
// east.
V direction(double latitude, double longitude) {
  const double phi = radians(latitude), lambda = radians(longitude);
  return {std::cos(phi) * std::sin(lambda), std::sin(phi), std::cos(phi) * std::cos(lambda)};
}

// The footprint whose level of detail is `lod` at this latitude.
double footprintFor(double lod, double latitude) {
  // A finest texel at this latitude is 2 pi cos(latitude) / 2048 wide on the unit sphere, about
  // 0.0031 at the equator, and each level doubles it. The floor of 0.08 keeps the width from
  // shrinking to zero at the poles.
  return std::exp2(lod) * 2 * pi * std::max(std::cos(radians(latitude)), 0.08) / 2048;
}

// Row 0 is the northernmost and column 0 starts at longitude -180; the half step moves to the
// centre. On level 10 the only row is centred on latitude 0 and its two columns on -90 and 90.
double rowLatitude(int k, int r) { return 90 - (r + 0.5) * 180 / levelHeight(k); }
double columnLongitude(int k, int c) { return (c + 0.5) * 360 / levelWidth(k) - 180; }

// The stored byte of texel (r, c) of level k, read back at its centre.
double texel(int k, int r, int c) {
  const double latitude = rowLatitude(k, r);
  // A whole-number level leaves no share for a neighbouring level, and a centre leaves none for a
  // neighbouring texel. The factor 255 turns the land fraction back into byte units.
  return 255 * earthLand(direction(latitude, columnLongitude(k, c)), footprintFor(k, latitude));
}

struct Spot {
  const char* name;
  double latitude;
  double longitude;
};

struct Place {
  const char* name;
  double latitude;
  double longitude;
  // Expected land fraction: 1 for land or ice sheet, 0 for water.
  double land;
};

TEST(EarthLand, KnownPlacesAtTheFinestLevel) {
  const Place places[] = {
      {"Sahara", 23, 13, 1},
      {"Siberia", 62, 100, 1},
      {"central Australia", -25, 134, 1},
      {"Antarctic plateau", -80, 0, 1},
      {"Ross Ice Shelf", -81, -175, 1},
      {"mid-Pacific", 30, -140, 0},
      {"mid-Atlantic", 30, -40, 0},
      {"southern Indian Ocean", -30, 80, 0},
      {"Caspian Sea", 42, 50.5, 0},
  };
  // Exact comparison works because these places lie well inside land or water, where all the
  // texels being blended hold the same value.
  for (const Place& place : places)
    EXPECT_EQ(earthLand(direction(place.latitude, place.longitude), 0), place.land) << place.name;
}

TEST(EarthLand, CoarseLevelsKeepContinentsAndOceans) {
  // At level 4 a texel spans about 2.8 degrees.
  const Place places[] = {
      {"Sahara", 23, 13, 1},
      {"Siberia", 62, 100, 1},
      {"mid-Pacific", 30, -140, 0},
      {"mid-Atlantic", 30, -40, 0},
  };
  for (const Place& place : places)
    EXPECT_NEAR(earthLand(direction(place.latitude, place.longitude), footprintFor(4, place.latitude)),
                place.land, 0.02)
        << place.name;
}

TEST(EarthLand, EachLevelIsTheAverageOfTheOneAbove) {
  // All levels are read first, because each one is then compared with the finer one before it.
  std::vector<std::vector<double>> levels(levelCount);
  for (int k = 0; k < levelCount; ++k) {
    const int w = levelWidth(k), h = levelHeight(k);
    levels[k].resize(std::size_t(w) * h);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        const double value = texel(k, r, c);
        // A texel centre reads its own byte alone.
        ASSERT_NEAR(value, std::round(value), 1e-6) << "level " << k << " texel " << r << ", " << c;
        levels[k][std::size_t(r) * w + c] = value;
      }
  }
  for (int k = 1; k < levelCount; ++k) {
    const int w = levelWidth(k), h = levelHeight(k), fw = levelWidth(k - 1);
    const std::vector<double>& finer = levels[k - 1];
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        // Index of the upper left of the four finer texels under (r, c). For level 10, column 1,
        // the finer row is 4 wide, so a = 2 and the four are 2, 3, 6 and 7.
        const std::size_t a = std::size_t(2 * r) * fw + 2 * c;
        const double average = (finer[a] + finer[a + 1] + finer[a + fw] + finer[a + fw + 1]) / 4;
        // Stored bytes are whole numbers while the average may end in a quarter or a half, so a
        // difference of up to one byte step is accepted.
        ASSERT_NEAR(levels[k][std::size_t(r) * w + c], average, 1.0)
            << "level " << k << " texel " << r << ", " << c;
      }
  }
}

TEST(EarthLand, PolesReadOnlyTheirEdgeRow) {
  // Arctic Ocean at the north pole, Antarctica at the south.
  EXPECT_EQ(earthLand({0, 1, 0}, 0), 0);
  // Equality with exactly 0 and 1 also shows that nothing from the opposite edge of the map leaks
  // in.
  EXPECT_EQ(earthLand({0, -1, 0}, 0), 1);
  // A pole lies on longitude 0, between the two middle columns of the row.
  for (int k = 0; k < levelCount; ++k) {
    const int w = levelWidth(k), last = levelHeight(k) - 1;
    // At latitude 90 the cosine is practically zero, so the 0.08 floor sets the footprint and the
    // lookup still lands on level k.
    const double footprint = footprintFor(k, 90);
    EXPECT_NEAR(255 * earthLand({0, 1, 0}, footprint), (texel(k, 0, w / 2 - 1) + texel(k, 0, w / 2)) / 2,
                1e-9)
        << "north, level " << k;
    EXPECT_NEAR(255 * earthLand({0, -1, 0}, footprint),
                (texel(k, last, w / 2 - 1) + texel(k, last, w / 2)) / 2, 1e-9)
        << "south, level " << k;
  }
}

TEST(EarthLand, ColumnsWrapAtTheDateLine) {
  // Longitude +180 and -180 (the sign of p.x = 0 picks which) both lie midway
  // between the last and the first column, on every row of every level.
  for (int k = 0; k < levelCount; ++k) {
    const int w = levelWidth(k);
    for (int r = 0; r < levelHeight(k); ++r) {
      const double latitude = rowLatitude(k, r);
      const double footprint = footprintFor(k, latitude);
      const double phi = radians(latitude);
      // The last and first columns are half a texel either side of the date line, so both count
      // equally.
      const double expected = (texel(k, r, w - 1) + texel(k, r, 0)) / 2;
      // Built by hand rather than with direction(), since the sine of a rounded pi is not exactly
      // zero and the sign of the zero is what this test varies.
      const V east{0.0, std::sin(phi), -std::cos(phi)};
      const V west{-0.0, std::sin(phi), -std::cos(phi)};
      ASSERT_NEAR(255 * earthLand(east, footprint), expected, 1e-9) << "level " << k << " row " << r;
      ASSERT_NEAR(255 * earthLand(west, footprint), expected, 1e-9) << "level " << k << " row " << r;
    }
  }
}

// With a single row latitude cannot matter, and longitudes -90 and 90 hit the two column centres.
// Longitudes 0 and 180 are midway between them, hence the plain mean.
TEST(EarthLand, CoarsestLevelHoldsTheTwoHemispheres) {
  const double western = earthLand(direction(0, -90), footprintFor(10, 0));
  const double eastern = earthLand(direction(0, 90), footprintFor(10, 0));
  EXPECT_LT(western, eastern);  // Eurasia and Africa outweigh the Americas
  for (double latitude : {-60.0, 0.0, 45.0}) {
    const double footprint = footprintFor(10, latitude);
    EXPECT_NEAR(earthLand(direction(latitude, -90), footprint), western, 1e-12) << latitude;
    EXPECT_NEAR(earthLand(direction(latitude, 90), footprint), eastern, 1e-12) << latitude;
    for (double longitude : {0.0, 180.0, -180.0})
      EXPECT_NEAR(earthLand(direction(latitude, longitude), footprint), (western + eastern) / 2, 1e-12)
          << latitude << ", " << longitude;
  }
}

TEST(EarthLand, FootprintBlendsTheTwoNearestLevels) {
  // Places where neighbouring levels differ, at latitudes from the equator
  // to inside the polar floor of the footprint (beyond 85.4 degrees).
  const Spot spots[] = {
      {"Gibraltar", 36, -5.5},
      {"Tokyo Bay", 35.5, 139.8},
      {"North Cape", 71, 25.8},
      {"Antarctica near the pole", -86, -160},
      {"Gulf of Guinea", 4.5, 8},
  };
  for (const Spot& place : spots) {
    const V p = direction(place.latitude, place.longitude);
    // Holds the direction fixed and varies only the level, so differences come from the footprint
    // alone.
    const auto at = [&](double lod) { return earthLand(p, footprintFor(lod, place.latitude)); };
    for (double lod : {0.25, 1.5, 3.75, 6.5, 9.5}) {
      // For lod 3.75 this gives k = 3 and f = 0.75: a quarter of level 3 plus three quarters of
      // level 4. The largest lod, 9.5, still has level 10 above it.
      const int k = int(lod);
      const double f = lod - k;
      EXPECT_NEAR(at(lod), (1 - f) * at(k) + f * at(k + 1), 1e-9) << place.name << ", lod " << lod;
    }
    // Footprints down to one finest texel, none at all and NaN read level 0 alone.
    const double finest = earthLand(p, 0);
    // footprintFor(-2) is a quarter of a finest texel, and footprintFor(0) is the boundary where
    // blending has not yet begun.
    for (double footprint : {-1.0, std::numeric_limits<double>::quiet_NaN(),
                             footprintFor(-2, place.latitude), footprintFor(0, place.latitude)})
      EXPECT_NEAR(earthLand(p, footprint), finest, 1e-12) << place.name << ", footprint " << footprint;
    // Beyond the coarsest level nothing changes.
    for (double footprint : {footprintFor(12.5, place.latitude), std::numeric_limits<double>::infinity()})
      EXPECT_NEAR(earthLand(p, footprint), at(10), 1e-12) << place.name << ", footprint " << footprint;
  }
}

TEST(EarthLand, DirectionsWithNaNReadAsWater) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN is tried in each component alone and in all three. The footprints cover the finest level,
  // a blend of finer levels, and a size beyond the coarsest level, whose footprint at the equator
  // is about 3.14.
  for (V p : {V{nan, 0, 1}, V{0, nan, 1}, V{0.5, 0.5, nan}, V{nan, nan, nan}})
    for (double footprint : {0.0, 0.01, 10.0}) EXPECT_EQ(earthLand(p, footprint), 0) << footprint;
}

TEST(EarthLand, ConcurrentFirstCallsAgree) {
  // Each test runs in a fresh process, so these calls race to decode the image.
  const std::vector<V> points = {direction(23, 13), direction(30, -140), direction(36, -5.5),
                                 direction(-85, -160), direction(71, 25.8)};
  constexpr int threads = 8;
  // Sized before the threads start, so each worker appends only to its own inner vector and the
  // outer one never reallocates under them.
  std::vector<std::vector<double>> results(threads);
  // Holds every worker until all eight have arrived, which makes their first lookups overlap as
  // closely as possible.
  std::latch start(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      start.arrive_and_wait();
      // The footprint grows with the thread number, from 0 up to 0.007, so the threads do not all
      // ask for the same level.
      for (const V& p : points) results[t].push_back(earthLand(p, 0.001 * t));
    });
  // Joining first makes the results visible here and ends all writing to them before they are
  // read.
  for (std::thread& worker : workers) worker.join();
  // The same lookups are repeated on one thread, after the race is over, and must match to the
  // last bit.
  for (int t = 0; t < threads; ++t)
    for (std::size_t i = 0; i < points.size(); ++i)
      EXPECT_EQ(results[t][i], earthLand(points[i], 0.001 * t)) << "thread " << t << " point " << i;
}

}  // namespace
}  // namespace planets
