/*
 * Exercises boundedParallel and the worker slots it draws on: how items are cut into chunks, when
 * and on which thread progress is called, how exceptions leave the loop, and how concurrent or
 * nested loops share slots. Tests hold slots through holdWorkerSlots to force a serial loop or one
 * with a known number of workers, then compare freeWorkerSlots before and after. The slots are
 * shared by the whole process, so the exact counts need that nothing else claims slots meanwhile.
 * Chunk bodies report through atomics or under a lock, and through plain variables only where a
 * single thread is expected to touch them.
 */
#include "foundation/BoundedParallel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <latch>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace {

using foundation::boundedParallel;
using foundation::freeWorkerSlots;
using foundation::holdWorkerSlots;
using Clock = std::chrono::steady_clock;
using Range = std::pair<std::uint64_t, std::uint64_t>;

// What the loop's progress callback saw, call by call.
class ProgressLog {
 public:
  struct Call {
    std::thread::id thread;
    Clock::time_point time;
    std::uint64_t itemsDone;
  };

  // The counter belongs to the test and must outlive the log. Without one, each call records 0
  // items done.
  explicit ProgressLog(const std::atomic<std::uint64_t>* itemsDone = nullptr) : itemsDone_(itemsDone) {}

  // The returned closure keeps a pointer to this log, so the log must stay alive until the loop
  // has returned.
  std::function<void()> callback() {
    return [this] {
      // Locked although progress is meant to stay on one thread: a stray call from a worker should
      // show up as a wrong thread id, not as a data race.
      std::lock_guard lock(mutex_);
      calls_.push_back({std::this_thread::get_id(), Clock::now(), itemsDone_ ? itemsDone_->load() : 0});
    };
  }

  // Hands out a copy made under the lock.
  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  const std::atomic<std::uint64_t>* itemsDone_;
  std::mutex mutex_;
  std::vector<Call> calls_;
};

// Thrown by a chunk body with its chunk index, so the catch can tell whose exception the loop
// passed on.
struct ChunkFailure {
  std::uint64_t chunk;
};

struct Abort {};

// Yields until the loop raises stop. The ten-second deadline lets a loop that never raises it end
// in a failed expectation instead of a hang.
void waitForStop(const std::atomic<bool>& stop) {
  const auto giveUp = Clock::now() + std::chrono::seconds(10);
  while (!stop && Clock::now() < giveUp) std::this_thread::yield();
}

// The expected value is the hardware count less one, capped at 15: 8 gives 7, 16 gives 15, and 17
// would give 16 but stays at 15. A count of 0, which the standard library reports when it cannot
// tell, must give 0 and not wrap around.
TEST(BoundedParallel, SlotPoolLeavesOneHardwareThreadToTheCallerAndHoldsAtMostFifteen) {
  const std::vector<std::pair<unsigned, unsigned>> cases = {
      {0, 0}, {1, 0}, {2, 1}, {8, 7}, {16, 15}, {17, 15}, {256, 15}};
  for (const auto& [hardware, slots] : cases) {
    EXPECT_EQ(foundation::bounded_parallel_detail::slotsFor(hardware), slots)
        << hardware << " hardware threads";
  }
}

// Each hold gives its slots back when it goes out of scope, so the inner block ends with both
// released.
TEST(BoundedParallel, HeldSlotsAreTakenFromThePoolAndGivenBack) {
  const unsigned pool = freeWorkerSlots();
  {
    const auto some = holdWorkerSlots(2);
    // A claim may get less than it asks for: with a pool of 1, asking for 2 yields 1.
    EXPECT_EQ(some.claimed, std::min(pool, 2u));
    EXPECT_EQ(freeWorkerSlots(), pool - some.claimed);
    // Without an argument the hold takes all that is left.
    const auto rest = holdWorkerSlots();
    EXPECT_EQ(freeWorkerSlots(), 0u);
  }
  EXPECT_EQ(freeWorkerSlots(), pool);
}

TEST(BoundedParallel, RejectsAZeroGrainBeforeAnythingElse) {
  int progressCalls = 0;
  bool bodyCalled = false;
  // Count 0 is tried as well, because an empty loop otherwise succeeds after one progress call;
  // the grain must be checked before that path is taken.
  for (const std::uint64_t count : {0, 10}) {
    try {
      boundedParallel(count, 0, [&] { ++progressCalls; },
                      [&](std::uint64_t, std::uint64_t, const std::atomic<bool>&) { bodyCalled = true; });
      ADD_FAILURE() << "a zero grain was accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Parallel work grain must be positive");
    }
  }
  EXPECT_EQ(progressCalls, 0);
  EXPECT_FALSE(bodyCalled);
}

// Calling an empty std::function throws std::bad_function_call. As progress is called once before
// the first chunk, the exception leaves the loop with no item started.
TEST(BoundedParallel, EmptyProgressFailsBeforeAnyItemRuns) {
  bool bodyCalled = false;
  EXPECT_THROW(boundedParallel(100, 1, std::function<void()>(),
                               [&](std::uint64_t, std::uint64_t, const std::atomic<bool>&) { bodyCalled = true; }),
               std::bad_function_call);
  EXPECT_FALSE(bodyCalled);
}

// Loops that run on the calling thread alone: with the pool held (a pool of 0),
// or with a single chunk, which asks for no worker.
TEST(BoundedParallel, SerialLoopCallsProgressAtStartBeforeEachChunkAndAtTheEnd) {
  struct Case {
    std::uint64_t count;
    std::uint64_t grain;
    bool holdPool;
    // Expected chunks in order. Left empty with a nonzero count, it is filled in by the test with
    // one range per item.
    std::vector<Range> chunks;
  };
  const std::vector<Case> cases = {
      {0, 1, true, {}},
      {0, 4, false, {}},
      {1, 1, true, {{0, 1}}},
      {1, 1, false, {{0, 1}}},
      {3, 8, false, {{0, 3}}},
      {9, 3, true, {{0, 3}, {3, 6}, {6, 9}}},
      {10, 3, true, {{0, 3}, {3, 6}, {6, 9}, {9, 10}}},
      {40, 1, true, {}},
  };
  // Taken by value because the missing chunk list is written into the copy.
  for (Case c : cases) {
    if (c.chunks.empty() && c.count > 0) {
      for (std::uint64_t i = 0; i < c.count; ++i) c.chunks.push_back({i, i + 1});
    }
    SCOPED_TRACE(testing::Message() << "count " << c.count << ", grain " << c.grain
                                    << (c.holdPool ? ", pool held" : ""));
    const unsigned pool = freeWorkerSlots();
    // 15 is the largest possible pool, so asking for it takes every free slot; asking for 0 takes
    // none.
    const auto held = holdWorkerSlots(c.holdPool ? 15 : 0);
    // 0 when the pool is held, otherwise the whole pool. Every chunk must see this same number,
    // which shows that the loop claimed nothing for itself.
    const unsigned freeBefore = freeWorkerSlots();

    std::atomic<std::uint64_t> done{0};
    ProgressLog log(&done);
    // Unlocked, since the bodies are expected on the calling thread only; onOtherThread reports a
    // breach of that.
    std::vector<Range> ran;
    std::vector<unsigned> freeDuringChunk;
    const auto caller = std::this_thread::get_id();
    bool onOtherThread = false;
    boundedParallel(c.count, c.grain, log.callback(),
                    [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>&) {
                      onOtherThread = onOtherThread || std::this_thread::get_id() != caller;
                      ran.push_back({begin, end});
                      freeDuringChunk.push_back(freeWorkerSlots());
                      done += end - begin;
                    });

    EXPECT_FALSE(onOtherThread);
    EXPECT_EQ(ran, c.chunks);
    EXPECT_EQ(freeDuringChunk, std::vector<unsigned>(c.chunks.size(), freeBefore)) << "a slot was claimed";
    const std::vector<ProgressLog::Call> calls = log.calls();
    // One call at the start, one before each chunk and one at the end: count 10 with grain 3 makes
    // 4 chunks and 6 calls. An empty loop makes a single call.
    ASSERT_EQ(calls.size(), c.count == 0 ? 1 : c.chunks.size() + 2);
    // Before chunk i, exactly the items of the chunks before it are done.
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      // Call 0 is the start call, so chunk i is preceded by call i + 1. For count 10 and grain 3,
      // calls 1 to 4 see 0, 3, 6 and 9 items done.
      EXPECT_EQ(calls[i + 1].itemsDone, c.chunks[i].first) << "call " << i + 1;
    }
    EXPECT_EQ(calls.back().itemsDone, c.count);
    // The hold is still alive here, so its slots are added back before comparing with the pool.
    EXPECT_EQ(freeWorkerSlots() + held.claimed, pool);
  }
}

// Three workers and the caller share ten chunks: the caller polls
// ceil(10 / 4) = 3 times while it works, then only at 2 ms timeouts of its
// wait, then once at the end.
TEST(BoundedParallel, CallingThreadPollsItsQuotaWhileWorkingThenAtEachWaitTimeout) {
  constexpr unsigned workers = 3;
  constexpr std::uint64_t chunks = 10;
  constexpr std::size_t quota = 3;
  if (freeWorkerSlots() < workers) GTEST_SKIP() << "needs " << workers << " free worker slots";
  // Takes all but three slots, so the loop gets exactly three workers on any machine that has
  // them.
  const auto rest = holdWorkerSlots(freeWorkerSlots() - workers);

  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    std::atomic<std::uint64_t> done{0};
    // Starts at a nonzero value, so the check for 0 below cannot pass unless a chunk has stored
    // its reading.
    std::atomic<unsigned> freeDuringLoop{workers};
    ProgressLog log(&done);
    const auto caller = std::this_thread::get_id();
    // Slow workers make the caller wait, so the timeouts are exercised.
    boundedParallel(chunks, 1, log.callback(), [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>&) {
      freeDuringLoop = freeWorkerSlots();
      if (std::this_thread::get_id() != caller) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      done += end - begin;
    });
    EXPECT_EQ(freeDuringLoop, 0u) << "the loop did not take the three free slots";

    const std::vector<ProgressLog::Call> calls = log.calls();
    // The start call, three working polls and the end call make at least five; timeouts while
    // waiting add more.
    ASSERT_GE(calls.size(), quota + 2);
    for (const ProgressLog::Call& call : calls) EXPECT_EQ(call.thread, caller);
    EXPECT_EQ(calls.front().itemsDone, 0u);
    // Call 0 is the start and calls 1 to 3 are the quota, so from call 4 on each must follow its
    // predecessor by a full wait. The last call is left out, because the workers may finish at any
    // moment within a wait.
    for (std::size_t i = quota + 1; i + 1 < calls.size(); ++i) {
      EXPECT_GE(calls[i].time - calls[i - 1].time, std::chrono::milliseconds(2))
          << "call " << i << " is neither a working poll nor a wait timeout";
    }
    EXPECT_EQ(calls.back().itemsDone, chunks) << "the last call came before the workers finished";
    // The rest of the pool is still held, so a full return means three free slots and not the
    // original number.
    EXPECT_EQ(freeWorkerSlots(), workers);
  }
}

// The caller is held in its first chunk until the workers have run every
// other one, so it meets no later chunk index to spread its polls over: it
// must still make up its quota of three before it waits. The end call follows.
TEST(BoundedParallel, CallingThreadMakesUpItsQuotaWhenWorkersTookTheLaterChunks) {
  constexpr unsigned workers = 3;
  constexpr std::uint64_t chunks = 10;
  constexpr std::size_t quota = 3;
  if (freeWorkerSlots() < workers) GTEST_SKIP() << "needs " << workers << " free worker slots";
  const auto rest = holdWorkerSlots(freeWorkerSlots() - workers);

  std::atomic<std::uint64_t> done{0};
  ProgressLog log(&done);
  const auto caller = std::this_thread::get_id();
  // Needs no atomic: the thread id is tested first, so only the caller ever reads or writes it.
  bool callerHeld = false;
  boundedParallel(chunks, 1, log.callback(), [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>&) {
    if (std::this_thread::get_id() == caller && !callerHeld) {
      // Set before waiting, so that only the caller's first chunk is held.
      callerHeld = true;
      const auto giveUp = Clock::now() + std::chrono::seconds(10);
      while (done < chunks - 1 && Clock::now() < giveUp) std::this_thread::yield();
    }
    done += end - begin;
  });

  const std::vector<ProgressLog::Call> calls = log.calls();
  // A lower bound only, since timeouts of the final wait may add calls.
  EXPECT_GE(calls.size(), quota + 2) << "the caller polled less than its quota";
  for (const ProgressLog::Call& call : calls) EXPECT_EQ(call.thread, caller);
  EXPECT_EQ(calls.back().itemsDone, chunks);
  EXPECT_EQ(freeWorkerSlots(), workers);
}

// The cases cover a grain equal to the count, larger than it, and one that leaves a remainder: 65
// items at grain 64 give [0, 64) and [64, 65), and 5 items at grain 100 give the single chunk [0,
// 5).
TEST(BoundedParallel, EveryItemRunsExactlyOnceInWholeChunks) {
  const std::vector<Range> cases = {{1, 1}, {7, 3}, {100, 1}, {1000, 7}, {64, 64}, {65, 64}, {5, 100}, {4097, 2}};
  const unsigned pool = freeWorkerSlots();
  for (const auto& [count, grain] : cases) {
    SCOPED_TRACE(testing::Message() << "count " << count << ", grain " << grain);
    std::vector<std::atomic<int>> hits(count);
    std::atomic<bool> badChunk{false};
    boundedParallel(count, grain, [] {}, [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& stop) {
      // A chunk starts at a multiple of the grain and is full unless the count cuts it short: 1000
      // items at grain 7 end with [994, 1000).
      if (begin % grain != 0 || end != std::min(begin + grain, count)) badChunk = true;
      // Nothing fails here, so stop must stay false; if it were raised, skipped items would be
      // left at 0 hits and be counted below.
      for (std::uint64_t i = begin; i < end && !stop; ++i) ++hits[i];
    });
    EXPECT_FALSE(badChunk);
    EXPECT_EQ(std::count_if(hits.begin(), hits.end(), [](const std::atomic<int>& h) { return h != 1; }), 0);
    EXPECT_EQ(freeWorkerSlots(), pool);
  }
}

// Threads come from a pool kept for the process, not one per loop. Kernel
// thread ids, unlike std::thread ids, are not handed out again at once when a
// thread ends.
TEST(BoundedParallel, LoopsReuseTheSameWorkerThreads) {
  const unsigned pool = freeWorkerSlots();
  std::mutex mutex;
  std::set<pid_t> threads;
  for (int loop = 0; loop < 100; ++loop) {
    boundedParallel(64, 1, [] {}, [&](std::uint64_t, std::uint64_t, const std::atomic<bool>&) {
      // Keeps each chunk busy long enough for the workers to wake and take a share, so that more
      // threads than the caller get recorded.
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      std::lock_guard lock(mutex);
      threads.insert(gettid());
    });
  }
  // The caller is one thread and each slot stands for at most one more. Threads started anew for
  // each of the 100 loops would soon exceed this.
  EXPECT_LE(threads.size(), pool + 1u);
}

TEST(BoundedParallel, FirstExceptionWinsAfterEveryWorkerReturnedAndThePoolIsRestored) {
  constexpr std::uint64_t grain = 8;
  constexpr std::uint64_t chunks = 200;
  // With the pool held, the caller runs chunks 0 to 3 in order and fails there, so no later chunk
  // starts. With the full pool, later chunks are in flight when chunk 3 fails.
  for (const bool holdPool : {true, false}) {
    SCOPED_TRACE(holdPool ? "pool held" : "full pool");
    const auto held = holdWorkerSlots(holdPool ? 15 : 0);
    const unsigned pool = freeWorkerSlots();
    // Bodies now inside a chunk. Each way out, including both throws, must lower it first, or the
    // zero check in the catch would fail for no reason.
    std::atomic<int> running{0};
    // Counts every chunk above 3 that was started at all, including those that began before the
    // failure.
    std::atomic<unsigned> startedAfterFailure{0};
    std::vector<std::atomic<int>> written(chunks * grain);
    std::atomic<int> earlyChunksDone{0};
    bool thrown = false;
    try {
      boundedParallel(chunks * grain, grain, [] {}, [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>& stop) {
        ++running;
        const std::uint64_t chunk = begin / grain;
        if (chunk > 3) {
          // Held until chunk 3 fails, then thrown late: it must lose.
          ++startedAfterFailure;
          waitForStop(stop);
          --running;
          throw ChunkFailure{chunk};
        }
        if (chunk == 3) {
          // Fails only once the chunks before it are complete, so what they wrote is known.
          const auto giveUp = Clock::now() + std::chrono::seconds(10);
          while (earlyChunksDone < 3 && Clock::now() < giveUp) std::this_thread::yield();
        }
        for (std::uint64_t i = begin; i < end && !stop; ++i) {
          // Chunk 3 begins at item 24, so it writes 24 to 28 and throws at 29.
          if (chunk == 3 && i == begin + 5) {
            --running;
            throw ChunkFailure{3};
          }
          ++written[i];
        }
        // Only a chunk that has written all its items counts, and chunk 3 waits for three of
        // these.
        if (chunk < 3) ++earlyChunksDone;
        --running;
      });
    } catch (const ChunkFailure& failure) {
      thrown = true;
      EXPECT_EQ(failure.chunk, 3u);
      EXPECT_EQ(running, 0) << "rethrown while a worker was still in a chunk";
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(freeWorkerSlots(), pool);
    // Each other participant is held in at most one later chunk; no chunk starts after the failure.
    EXPECT_LE(startedAfterFailure, std::min(pool, 15u));
    // Items 0 to 28: the three early chunks and the five items chunk 3 wrote before it threw.
    for (std::uint64_t i = 0; i < 3 * grain + 5; ++i) EXPECT_EQ(written[i], 1) << "item " << i;
  }
}

// A host abort raised by progress: at the first call, during the work, or once
// every item is done (the last call). No progress call follows it.
TEST(BoundedParallel, ProgressAbortEndsTheLoopAndRestoresThePool) {
  struct Case {
    const char* name;
    bool holdPool;
    std::size_t abortAtCall;  // 0: once every item is done
    // Whether some item must be done by the time of the abort. False for the parallel abort at
    // call 2, which may come before any chunk has finished.
    bool itemsRun;
  };
  // In the serial loop call 1 is the start, call 2 precedes chunk 0 and call 3 precedes chunk 1,
  // so aborting at call 3 leaves an item done.
  const std::vector<Case> cases = {
      {"serial, first call", true, 1, false},
      {"parallel, first call", false, 1, false},
      {"serial, during the work", true, 3, true},
      {"parallel, during the work", false, 2, false},
      {"serial, after the work", true, 0, true},
      {"parallel, after the work", false, 0, true},
  };
  constexpr std::uint64_t count = 64;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto held = holdWorkerSlots(c.holdPool ? 15 : 0);
    const unsigned pool = freeWorkerSlots();
    std::atomic<std::uint64_t> done{0};
    std::size_t calls = 0;
    std::size_t callsAtAbort = 0;
    try {
      boundedParallel(count, 1,
                      [&] {
                        ++calls;
                        // The count starts at 1 here, so an abortAtCall of 0 never matches it and
                        // the second condition decides.
                        if (calls == c.abortAtCall || (c.abortAtCall == 0 && done == count)) {
                          callsAtAbort = calls;
                          throw Abort{};
                        }
                      },
                      [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>&) {
                        std::this_thread::sleep_for(std::chrono::microseconds(100));
                        done += end - begin;
                      });
      ADD_FAILURE() << "the abort was swallowed";
    } catch (const Abort&) {
    }
    // Also fails if the loop ended without the abort, as callsAtAbort would still be 0.
    EXPECT_EQ(calls, callsAtAbort) << "progress was called after it threw";
    if (c.abortAtCall == 1) {
      EXPECT_EQ(done, 0u);
    }
    if (c.itemsRun) {
      EXPECT_GT(done, 0u);
    }
    if (c.abortAtCall == 0) {
      EXPECT_EQ(done, count);
    }
    EXPECT_EQ(freeWorkerSlots(), pool);
  }
}

// Two loops started together: the first takes every slot, so the second runs
// on its own thread alone without waiting; afterwards the pool is whole.
TEST(BoundedParallel, ConcurrentLoopsShareOnePoolAndNeverWaitForSlots) {
  const unsigned pool = freeWorkerSlots();
  std::latch firstRunning(1);
  std::latch secondDone(1);
  std::atomic<bool> firstStarted{false};
  std::atomic<unsigned> freeWhileFirstRuns{pool};

  std::vector<std::thread::id> secondThreads;
  std::thread::id secondCaller;
  // Starts its loop only once the first loop is inside a chunk and so already has its slots.
  std::thread second([&] {
    firstRunning.wait();
    secondCaller = std::this_thread::get_id();
    boundedParallel(40, 1, [] {}, [&](std::uint64_t, std::uint64_t, const std::atomic<bool>&) {
      // Unlocked, which relies on this loop running on its own thread alone.
      secondThreads.push_back(std::this_thread::get_id());
    });
    secondDone.count_down();
  });

  boundedParallel(40, 1, [] {}, [&](std::uint64_t, std::uint64_t, const std::atomic<bool>&) {
    // The exchange lets one chunk through: the latch starts at 1 and must not be counted down
    // twice.
    if (!firstStarted.exchange(true)) {
      freeWhileFirstRuns = freeWorkerSlots();
      firstRunning.count_down();
    }
    // Keeps every participant of the first loop, and so its slots, busy until the second loop has
    // ended. If the second loop waited for a slot, neither could go on and the test would hang.
    secondDone.wait();
  });
  // The join makes the vector and thread id written by the second thread readable here.
  second.join();

  EXPECT_EQ(freeWhileFirstRuns, 0u);
  EXPECT_EQ(secondThreads, std::vector<std::thread::id>(40, secondCaller));
  EXPECT_EQ(freeWorkerSlots(), pool);
}

// Loops inside loops share the same pool: no deadlock, every cell once, and
// each inner loop's progress runs on the thread that started that loop.
TEST(BoundedParallel, NestedLoopsShareThePool) {
  constexpr std::uint64_t outer = 6;
  constexpr std::uint64_t inner = 64;
  const unsigned pool = freeWorkerSlots();
  std::vector<std::atomic<int>> cells(outer * inner);
  std::atomic<bool> progressOnOtherThread{false};
  std::atomic<unsigned> outerProgressCalls{0};
  const auto caller = std::this_thread::get_id();

  boundedParallel(outer, 1, [&] {
    if (std::this_thread::get_id() != caller) progressOnOtherThread = true;
    ++outerProgressCalls;
  }, [&](std::uint64_t begin, std::uint64_t end, const std::atomic<bool>&) {
    for (std::uint64_t row = begin; row < end; ++row) {
      // May be a worker of the outer loop; the inner loop's progress must then run on that worker.
      const auto innerCaller = std::this_thread::get_id();
      boundedParallel(inner, 4, [&] {
        if (std::this_thread::get_id() != innerCaller) progressOnOtherThread = true;
      }, [&](std::uint64_t first, std::uint64_t last, const std::atomic<bool>&) {
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        // Each row owns 64 neighbouring cells: row 2, item 5 is cell 133.
        for (std::uint64_t i = first; i < last; ++i) ++cells[row * inner + i];
      });
    }
  });

  EXPECT_FALSE(progressOnOtherThread);
  // The start call, at least one poll while working, and the end call.
  EXPECT_GE(outerProgressCalls, 3u);
  EXPECT_EQ(std::count_if(cells.begin(), cells.end(), [](const std::atomic<int>& c) { return c != 1; }), 0);
  EXPECT_EQ(freeWorkerSlots(), pool);
}

}  // namespace
