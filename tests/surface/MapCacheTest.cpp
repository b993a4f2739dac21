/*
 * Exercises a cache that maps a pair of doubles to a shared pointer, and in the last test a single
 * double to a plain struct. Each test builds its own cache, so none depends on another having run.
 * Eviction is observed from outside: entries go in with a capacity or byte cost, and lookups then
 * show which keys survived. Insertion order decides both which entry leaves first and which of
 * several matches is found first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "render/MapCache.h"

namespace planets {
namespace {

using Cache = MapCache<2, std::shared_ptr<const int>>;

// Every call allocates a new int, so comparing two of these pointers tests identity rather than
// equal numbers.
std::shared_ptr<const int> value(int v) { return std::make_shared<const int>(v); }

TEST(MapCache, HitReturnsTheSameSharedValue) {
  Cache cache(Cache::Limits{.capacity = 4});
  const auto map = value(1);
  EXPECT_FALSE(cache.find({1, 2}).has_value());
  ASSERT_TRUE(cache.insert({1, 2}, map));
  const auto hit = cache.find({1, 2});
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(*hit, map);
}

TEST(MapCache, KeysCompareExactly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Cache::Key stored;
    Cache::Key requested;
    bool hit;
  };
  const Case cases[] = {
      {{0.3, 1}, {0.3, 1}, true},
      {{0.3, 1}, {std::nextafter(0.3, 1.0), 1}, false},
      {{0.3, 1}, {0.3, std::nextafter(1.0, 0.0)}, false},
      {{0.3, 1}, {1, 0.3}, false},
      // Ordinary floating-point equality: the two zeros are equal ...
      {{0.0, 1}, {-0.0, 1}, true},
      // ... and a NaN never matches, not even itself.
      {{nan, 1}, {nan, 1}, false},
  };
  for (const Case& c : cases) {
    // A fresh cache per case means a hit can only come from that case's own stored key.
    Cache cache(Cache::Limits{.capacity = 4});
    cache.insert(c.stored, value(1));
    EXPECT_EQ(cache.find(c.requested).has_value(), c.hit)
        << c.stored[0] << "," << c.stored[1] << " vs " << c.requested[0] << "," << c.requested[1];
  }
}

TEST(MapCache, FourEntriesAndTheOldestInsertedIsDroppedEvenIfJustUsed) {
  Cache cache(Cache::Limits{.capacity = 4});
  for (int k = 1; k <= 4; ++k) cache.insert({double(k), 0}, value(k));
  // A hit does not make the first entry any younger.
  ASSERT_TRUE(cache.find({1, 0}).has_value());
  // The fifth insert exceeds the capacity of 4, so key 1 leaves and keys 2 to 5 remain.
  cache.insert({5, 0}, value(5));
  EXPECT_FALSE(cache.find({1, 0}).has_value());
  for (int k = 2; k <= 5; ++k) {
    const auto hit = cache.find({double(k), 0});
    ASSERT_TRUE(hit.has_value()) << k;
    EXPECT_EQ(**hit, k);
  }
}

TEST(MapCache, AnEqualKeyInsertedTwiceIsHeldTwiceUnlessTheCacheRechecks) {
  Cache plain(Cache::Limits{.capacity = 4});
  EXPECT_TRUE(plain.insert({1, 0}, value(10)));
  EXPECT_TRUE(plain.insert({1, 0}, value(11)));
  EXPECT_EQ(**plain.find({1, 0}), 11);  // the newer one is found first

  Cache rechecking(Cache::Limits{.capacity = 2, .recheckBeforeInsert = true});
  EXPECT_TRUE(rechecking.insert({1, 0}, value(10)));
  EXPECT_FALSE(rechecking.insert({1, 0}, value(11)));
  EXPECT_EQ(**rechecking.find({1, 0}), 10);  // the entry already there is kept
}

TEST(MapCache, ByteBudget) {
  Cache cache(Cache::Limits{.capacity = 2, .byteBudget = 100});
  // An entry larger than the whole budget is never cached.
  EXPECT_FALSE(cache.insert({1, 0}, value(1), 101));
  EXPECT_FALSE(cache.find({1, 0}).has_value());

  EXPECT_TRUE(cache.insert({2, 0}, value(2), 40));
  EXPECT_TRUE(cache.insert({3, 0}, value(3), 60));
  EXPECT_TRUE(cache.find({2, 0}).has_value());
  // 40 + 60 + 50 is over budget: entries go from the back until it fits.
  EXPECT_TRUE(cache.insert({4, 0}, value(4), 50));
  EXPECT_FALSE(cache.find({2, 0}).has_value());
  // Capacity 2 alone would have dropped key 2 but kept key 3. Key 3 goes because 60 + 50 = 110
  // still exceeds the budget of 100.
  EXPECT_FALSE(cache.find({3, 0}).has_value());
  EXPECT_TRUE(cache.find({4, 0}).has_value());
  // A new entry that fills the budget alone pushes out every other.
  EXPECT_TRUE(cache.insert({5, 0}, value(5), 100));
  EXPECT_FALSE(cache.find({4, 0}).has_value());
  EXPECT_TRUE(cache.find({5, 0}).has_value());
}

TEST(MapCache, ClearDropsEveryEntryButNotTheMapsStillHeld) {
  Cache cache(Cache::Limits{.capacity = 4});
  const auto held = value(1);
  // The lambda's local pointer dies on return, leaving the cache as the sole owner of this value.
  // The weak pointer can therefore expire only once the cache lets go.
  const std::weak_ptr<const int> dropped = [&] {
    const auto map = value(2);
    cache.insert({1, 0}, held);
    cache.insert({2, 0}, map);
    return std::weak_ptr<const int>(map);
  }();
  EXPECT_EQ(cache.size(), 2u);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_FALSE(cache.find({1, 0}).has_value());
  EXPECT_TRUE(dropped.expired());
  EXPECT_EQ(*held, 1);
  // A count of 1 shows that the cache's own copy of the pointer was released too.
  EXPECT_EQ(held.use_count(), 1);
}

TEST(MapCache, WithFirstChangesTheFirstMatchingEntryInPlace) {
  struct Entry {
    int id = 0;
    int link = 0;
  };
  MapCache<1, Entry> cache(MapCache<1, Entry>::Limits{.capacity = 4});
  // Both entries carry id 7 under different keys, so the predicate matches twice and the search
  // order decides which one is changed.
  cache.insert({1}, Entry{7, 0});
  cache.insert({2}, Entry{7, 0});
  const bool found = cache.withFirst([](const auto&, const Entry& e) { return e.id == 7; },
                                     [](Entry& e) { e.link = 42; });
  EXPECT_TRUE(found);
  EXPECT_EQ(cache.find({2})->link, 42);  // the newer, at the front
  EXPECT_EQ(cache.find({1})->link, 0);
  EXPECT_FALSE(
      cache.withFirst([](const auto&, const Entry& e) { return e.id == 8; }, [](Entry&) {}));
}

}  // namespace
}  // namespace planets
