#include "foundation/BoundedParallel.h"

#include "foundation/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace foundation {
namespace bounded_parallel_detail {
namespace {

constexpr unsigned maxWorkers = 15;
constexpr std::chrono::milliseconds progressInterval(2);

}  // namespace

unsigned slotsFor(unsigned hardwareThreads) {
  return hardwareThreads == 0 ? 0 : std::min(maxWorkers, hardwareThreads - 1);
}

namespace {

// The free slots of the process; sized once, never reset.
std::atomic<int>& available() {
  static std::atomic<int> slots(static_cast<int>(slotsFor(std::thread::hardware_concurrency())));
  return slots;
}

// Takes what is free, up to requested, without ever waiting.
unsigned claim(unsigned requested) {
  std::atomic<int>& slots = available();
  int free = slots.load();
  for (;;) {
    if (free <= 0) return 0;
    const int taken = static_cast<int>(std::min(static_cast<unsigned>(free), requested));
    if (slots.compare_exchange_weak(free, free - taken)) return static_cast<unsigned>(taken);
  }
}

// One loop, on the calling thread's stack, shared by address with its workers.
struct Context {
  Context(const ParallelBody& body, std::uint64_t count, std::uint64_t grain, std::uint64_t chunks)
      : body(&body), count(count), grain(grain), chunks(chunks) {}

  const ParallelBody* body;
  std::uint64_t count;
  std::uint64_t grain;
  std::uint64_t chunks;
  std::atomic<std::uint64_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::exception_ptr error;  // guarded by mutex

  void execute(std::uint64_t begin, std::uint64_t end) {
    if (failed || begin >= end) return;
    try {
      (*body)(begin, end, failed);
    } catch (...) {
      fail();
    }
  }

  void executeChunk(std::uint64_t chunk) {
    const std::uint64_t begin = chunk * grain;
    execute(begin, begin + std::min(count - begin, grain));
  }

  void work() {
    while (!failed) {
      const std::uint64_t chunk = next.fetch_add(1);
      if (chunk >= chunks) return;
      executeChunk(chunk);
    }
  }

  // Keeps the first exception only; the flag is set under the lock so that a
  // thread seeing it knows the winner is already recorded.
  void fail() {
    std::lock_guard lock(mutex);
    if (!error) error = std::current_exception();
    failed = true;
  }

  std::exception_ptr capturedError() {
    std::lock_guard lock(mutex);
    return error;
  }
};

void runWorker(void* context) { static_cast<Context*>(context)->work(); }

void runSerially(Context& context, const std::function<void()>& progress) {
  for (std::uint64_t begin = 0; begin < context.count;) {
    progress();
    const std::uint64_t end = begin + std::min(context.count - begin, context.grain);
    context.execute(begin, end);
    if (const std::exception_ptr error = context.capturedError()) std::rethrow_exception(error);
    begin = end;
  }
  progress();
}

void runInParallel(Context& context, unsigned workers, const std::function<void()>& progress) {
  const std::uint64_t participants = std::uint64_t{workers} + 1;
  // The ceiling of chunks over participants, written so that it cannot overflow.
  const std::uint64_t quota =
      context.chunks / participants + (context.chunks % participants != 0 ? 1 : 0);

  // Declared after the context (in the caller), so released before it even on
  // an unexpected path; the release waits for the workers.
  const WorkGroupHandle group = makeWorkGroup();
  submitCopies(*group, workers, runWorker, &context);

  // The calling thread works too, spreading its progress calls evenly over the
  // chunk indices it meets.
  std::uint64_t polls = 0;
  try {
    while (!context.failed) {
      const std::uint64_t chunk = context.next.fetch_add(1);
      if (chunk >= context.chunks) break;
      const std::uint64_t target = std::min(chunk / participants + 1, quota);
      while (polls < target && !context.failed) {
        ++polls;
        progress();
      }
      if (context.failed) break;
      context.executeChunk(chunk);
    }
    while (polls < quota && !context.failed) {
      ++polls;
      progress();
    }
  } catch (...) {
    context.fail();
  }

  while (!waitForGroup(*group, progressInterval)) {
    if (context.failed) continue;
    try {
      progress();
    } catch (...) {
      context.fail();
    }
  }

  if (const std::exception_ptr error = context.capturedError()) std::rethrow_exception(error);
  progress();
}

}  // namespace

Slots::~Slots() { available().fetch_add(static_cast<int>(claimed)); }

}  // namespace bounded_parallel_detail

void boundedParallel(std::uint64_t count, std::uint64_t grain, std::function<void()> progress,
                     ParallelBody body) {
  using namespace bounded_parallel_detail;
  if (grain == 0) throw std::invalid_argument("Parallel work grain must be positive");
  progress();
  if (count == 0) return;

  const std::uint64_t chunks = (count - 1) / grain + 1;
  const auto requested = static_cast<unsigned>(std::min<std::uint64_t>(maxWorkers, chunks - 1));
  const Slots slots(claim(requested));
  Context context(body, count, grain, chunks);
  if (slots.claimed == 0) {
    runSerially(context, progress);
  } else {
    runInParallel(context, slots.claimed, progress);
  }
}

unsigned freeWorkerSlots() {
  return static_cast<unsigned>(std::max(0, bounded_parallel_detail::available().load()));
}

bounded_parallel_detail::Slots holdWorkerSlots(unsigned most) {
  return bounded_parallel_detail::Slots(bounded_parallel_detail::claim(most));
}

}  // namespace foundation
