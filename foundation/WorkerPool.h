#pragma once

#include <chrono>
#include <memory>

// A process-wide pool of worker threads with groups of jobs that are waited for
// as a whole: all the parallel loop needs from a platform thread pool.
namespace foundation {

// Jobs submitted together and waited for together.
struct WorkGroup;

// Releasing a group first waits for its copies still queued or running, so that
// whatever they use is never freed under them.
struct WorkGroupRelease {
  void operator()(WorkGroup* group) const noexcept;
};
using WorkGroupHandle = std::unique_ptr<WorkGroup, WorkGroupRelease>;

// A job; it must report its own failures, since an exception escaping it is
// dropped (the worker thread carries on and the group still completes).
using WorkFunction = void (*)(void* argument);

WorkGroupHandle makeWorkGroup();

// Queues `copies` calls of function(argument) in group. Either every copy is
// queued or, when this throws, none is. No copy waits for another job to
// finish before it starts: the pool starts a thread only when all the threads
// it has are busy, and keeps every thread for the life of the process.
void submitCopies(WorkGroup& group, unsigned copies, WorkFunction function, void* argument);

// Waits at most `timeout` for every copy submitted to group to return; true
// once they all have. Returning true orders their writes before the caller's.
bool waitForGroup(WorkGroup& group, std::chrono::nanoseconds timeout);

}  // namespace foundation
