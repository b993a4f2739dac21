#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

namespace planets {

// The process-wide cache of finished preparation maps. A pass keeps one as a
// function-local static, so it is built on first use and lives until the
// process ends. Keys are rows of doubles compared for exact equality (a NaN
// never matches); the newest entry is at the front and the first match from
// the front wins. A hit does not reorder the queue: eviction is by insertion
// age only. The lock guards only the scan and the insertion, so a pass builds
// its map outside it; two renders that miss the same key at once both build,
// and both insert unless the cache re-checks before inserting.
template <std::size_t KeySize, class Value>
class MapCache {
 public:
  using Key = std::array<double, KeySize>;

  struct Limits {
    // The most entries kept.
    std::size_t capacity = 1;
    // The most bytes kept in all entries together; an entry larger than this
    // is never cached.
    std::uint64_t byteBudget = std::numeric_limits<std::uint64_t>::max();
    // Keep the entry already there when a concurrent build inserted an equal
    // key first, instead of holding the key twice.
    bool recheckBeforeInsert = false;
  };

  explicit MapCache(Limits limits) : limits_(limits) {}
  MapCache(const MapCache&) = delete;
  MapCache& operator=(const MapCache&) = delete;

  // A copy of the value of the first entry whose key equals key.
  std::optional<Value> find(const Key& key) const {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
      if (entry.key == key) return entry.value;
    }
    return std::nullopt;
  }

  // The cached value for key, or build()'s result, inserted uncharged. The
  // build runs outside the lock; when it throws, nothing is inserted.
  template <class Build>
  Value findOrBuild(const Key& key, Build&& build) {
    if (std::optional<Value> hit = find(key)) return std::move(*hit);
    Value value = build();
    insert(key, value);
    return value;
  }

  // Calls use(value) under the lock on the first entry, from the front, for
  // which match(key, value) holds, and tells whether there was one. For caches
  // whose entries carry more than the map (a weak link to a derived map, say).
  // use runs under the lock, so it must be brief and never call progress.
  template <class Match, class Use>
  bool withFirst(Match&& match, Use&& use) {
    std::lock_guard lock(mutex_);
    for (Entry& entry : entries_) {
      if (match(std::as_const(entry.key), std::as_const(entry.value))) {
        use(entry.value);
        return true;
      }
    }
    return false;
  }

  // The number of entries held.
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

  // Drops every entry; the dropped maps are freed after the lock is released,
  // and a render that holds one still owns it.
  void clear() {
    std::deque<Entry> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(entries_);
  }

  // Inserts (key, value) at the front, charged bytes, then drops entries from
  // the back while more than capacity are held or their bytes exceed the
  // budget. Since the new entry fits the budget alone, it always survives a
  // capacity of 1 or more. Returns false, with the cache unchanged, when the
  // entry alone exceeds the budget or a re-check found the key already there.
  bool insert(const Key& key, Value value, std::uint64_t bytes = 0) {
    if (bytes > limits_.byteBudget) return false;
    // Dropped maps are freed after the lock is released.
    std::deque<Entry> dropped;
    std::lock_guard lock(mutex_);
    if (limits_.recheckBeforeInsert) {
      for (const Entry& entry : entries_) {
        if (entry.key == key) return false;
      }
    }
    entries_.push_front(Entry{key, std::move(value), bytes});
    std::uint64_t total = 0;
    for (const Entry& entry : entries_) total += entry.bytes;
    while (!entries_.empty() &&
           (entries_.size() > limits_.capacity || total > limits_.byteBudget)) {
      total -= entries_.back().bytes;
      dropped.push_back(std::move(entries_.back()));
      entries_.pop_back();
    }
    return true;
  }

 private:
  struct Entry {
    Key key;
    Value value;
    std::uint64_t bytes = 0;
  };

  const Limits limits_;
  mutable std::mutex mutex_;
  std::deque<Entry> entries_;
};

}  // namespace planets
