/*
 * Checks that a work group completes once all submitted copies have returned or thrown, that
 * waiting on it can time out, and that releasing its handle blocks while copies run.
 */
#include "foundation/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct Gate {
  std::atomic<bool> open{false};
  std::atomic<int> finished{0};
};

void waitAtGate(void* argument) {
  auto& gate = *static_cast<Gate*>(argument);
  while (!gate.open) std::this_thread::sleep_for(100us);
  // The last access to the gate, so a full count means no copy still uses it.
  ++gate.finished;
}

void throwAfterCounting(void* argument) {
  ++*static_cast<std::atomic<int>*>(argument);
  throw std::runtime_error("job failure");
}

TEST(WorkerPool, WaitTimesOutUntilEveryCopyHasReturned) {
  Gate gate;
  const foundation::WorkGroupHandle group = foundation::makeWorkGroup();
  foundation::submitCopies(*group, 4, waitAtGate, &gate);
  // The gate is closed, so no copy can finish and the wait must time out.
  EXPECT_FALSE(foundation::waitForGroup(*group, 2ms));
  EXPECT_EQ(gate.finished, 0);
  gate.open = true;
  while (!foundation::waitForGroup(*group, 2ms)) {
  }
  EXPECT_EQ(gate.finished, 4);
}

TEST(WorkerPool, ReleasingAGroupWaitsForItsRunningCopies) {
  Gate gate;
  foundation::WorkGroupHandle group = foundation::makeWorkGroup();
  foundation::submitCopies(*group, 3, waitAtGate, &gate);
  std::thread opener([&gate] {
    std::this_thread::sleep_for(20ms);
    gate.open = true;
  });
  // Must block until the opener lets the copies through, since they hold a pointer to the gate on
  // this stack.
  group.reset();
  EXPECT_EQ(gate.finished, 3);
  opener.join();
}

TEST(WorkerPool, ThrowingJobsStillCompleteTheGroupAndLeaveThePoolWorking) {
  // Later rounds show that earlier exceptions did not cost the pool its workers.
  for (int round = 0; round < 3; ++round) {
    std::atomic<int> ran{0};
    const foundation::WorkGroupHandle group = foundation::makeWorkGroup();
    foundation::submitCopies(*group, 5, throwAfterCounting, &ran);
    while (!foundation::waitForGroup(*group, 2ms)) {
    }
    EXPECT_EQ(ran, 5);
  }
}

}  // namespace
