#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace foundation {

// Processes the items begin, begin + 1, ... end - 1 in order, tests stop before
// each item and returns at once when it is set. Chunks run concurrently, so a
// body writes only per-item results or its own thread's locals.
using ParallelBody =
    std::function<void(std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& stop)>;

// Runs body over [0, count) in chunks of `grain` items, on the calling thread
// and on as many worker slots as are free in the process-wide pool (at most 15
// extra threads, shared by every loop in the process, nested ones included; a
// loop never waits for slots). Only the calling thread calls progress: at the
// start, a fixed number of times while it works, every 2 ms while it waits for
// the workers, and at the end. The first exception of a body or progress call
// stops every thread at its next item and is rethrown here once every worker
// has returned. Throws std::invalid_argument for a grain of 0 and
// std::bad_function_call for an empty progress.
void boundedParallel(std::uint64_t count, std::uint64_t grain, std::function<void()> progress,
                     ParallelBody body);

namespace bounded_parallel_detail {

// The size of the slot pool on a machine reporting this many hardware threads
// (0 when it reports none).
unsigned slotsFor(unsigned hardwareThreads);

// Worker slots taken from the process-wide pool; the destructor gives them back.
struct Slots {
  explicit Slots(unsigned claimed) : claimed(claimed) {}
  Slots(const Slots&) = delete;
  Slots& operator=(const Slots&) = delete;
  ~Slots();

  unsigned claimed;
};

}  // namespace bounded_parallel_detail

// Free worker slots of the process-wide pool at this moment.
unsigned freeWorkerSlots();

// Takes up to `most` of the free worker slots and holds them until the returned
// guard is destroyed; loops started meanwhile share only what is left. With the
// default, every loop runs on its calling thread alone, as with a pool of 0:
//   const auto serial = foundation::holdWorkerSlots();
// Meant for tests comparing serial and parallel results.
[[nodiscard]] bounded_parallel_detail::Slots holdWorkerSlots(unsigned most = 15);

}  // namespace foundation
