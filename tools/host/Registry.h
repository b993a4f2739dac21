#pragma once

#include <mutex>
#include <unordered_set>

namespace testhost {

// The live objects of one kind, so that a suite call can tell a handle it
// gave out from a stale or foreign pointer before it dereferences anything.
template <class T>
class Registry {
 public:
  static void add(const T* object) {
    std::lock_guard lock(mutex());
    objects().insert(object);
  }

  static void remove(const T* object) {
    std::lock_guard lock(mutex());
    objects().erase(object);
  }

  // Null unless the handle names a live object of this kind.
  static T* find(const void* handle) {
    if (!handle) return nullptr;
    std::lock_guard lock(mutex());
    auto found = objects().find(static_cast<const T*>(handle));
    return found == objects().end() ? nullptr : const_cast<T*>(*found);
  }

 private:
  static std::mutex& mutex() {
    static std::mutex value;
    return value;
  }
  static std::unordered_set<const T*>& objects() {
    static std::unordered_set<const T*> value;
    return value;
  }
};

}  // namespace testhost
