#include "foundation/WorkerPool.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace foundation {

struct WorkGroup {
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t pending = 0;  // copies queued or running
};

namespace {

// One submission; its copies are handed out one by one.
struct Job {
  WorkFunction function;
  void* argument;
  WorkGroup* group;
  unsigned copies;
};

class Pool {
 public:
  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Lets the threads finish what is queued and joins them, so that a bundle
  // unloaded with the process leaves no thread running its code.
  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  void submit(WorkGroup& group, unsigned copies, WorkFunction function, void* argument) {
    if (copies == 0) return;
    std::unique_lock lock(mutex_);
    // Every queued copy must find an idle thread, or nested loops could wait
    // on copies that never start.
    const std::size_t needed = busy_ + queued_ + copies;
    threads_.reserve(needed);
    while (threads_.size() < needed) threads_.emplace_back([this] { serve(); });
    jobs_.push_back(Job{function, argument, &group, copies});
    queued_ += copies;
    {
      std::lock_guard groupLock(group.mutex);
      group.pending += copies;
    }
    lock.unlock();
    for (unsigned i = 0; i < copies; ++i) wake_.notify_one();
  }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      Job& front = jobs_.front();
      const Job job = front;
      if (--front.copies == 0) jobs_.pop_front();
      --queued_;
      ++busy_;
      lock.unlock();
      try {
        job.function(job.argument);
      } catch (...) {
      }
      lock.lock();
      // Counted idle before the group completes, so that the next loop's
      // submission reuses this thread instead of starting another.
      --busy_;
      lock.unlock();
      {
        // Notified under the group's lock: the waiter may free the group as
        // soon as it sees no copy pending.
        std::lock_guard groupLock(job.group->mutex);
        if (--job.group->pending == 0) job.group->finished.notify_all();
      }
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::vector<std::thread> threads_;
  std::size_t queued_ = 0;  // copies not yet taken by a thread
  std::size_t busy_ = 0;    // threads running a copy
  bool stopping_ = false;
};

Pool& pool() {
  static Pool instance;
  return instance;
}

}  // namespace

void WorkGroupRelease::operator()(WorkGroup* group) const noexcept {
  {
    std::unique_lock lock(group->mutex);
    group->finished.wait(lock, [group] { return group->pending == 0; });
  }
  delete group;
}

WorkGroupHandle makeWorkGroup() { return WorkGroupHandle(new WorkGroup); }

void submitCopies(WorkGroup& group, unsigned copies, WorkFunction function, void* argument) {
  pool().submit(group, copies, function, argument);
}

bool waitForGroup(WorkGroup& group, std::chrono::nanoseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(group.mutex);
  return group.finished.wait_until(lock, deadline, [&group] { return group.pending == 0; });
}

}  // namespace foundation
