// The background job thread: one thread apart from the loops that runs slow work no
// loop may wait for and nothing else orders (the files of #DEBUG: a heap report, a
// profile), one job at a time, in the order submitted. The player files have their
// own writers (frontend/save_writer.h); this thread never touches them.
//
// The thread starts with the first job and runs for the life of the process.
//
// Thread safety: every function may be called from any thread; SubmitJob never waits
// for a job. A job must not throw (the process ends if one does): it reports its own
// failures.
#pragma once

#include <functional>

namespace veskar::runtime {

// Runs job on the background thread, after every job submitted before it.
void SubmitJob(std::function<void()> job);

// Whether the calling thread is the background job thread.
bool InJobThread() noexcept;

// For tests: returns once every job submitted before the call has run.
void WaitJobsForTesting();

}  // namespace veskar::runtime
