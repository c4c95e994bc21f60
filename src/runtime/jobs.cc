#include "runtime/jobs.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace veskar::runtime {
namespace {

thread_local bool in_job_thread = false;

struct Jobs {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> queue;  // Guarded by mu.
  uint64_t submitted = 0;                   // Guarded by mu.
  uint64_t done = 0;                        // Guarded by mu.
};

[[noreturn]] void Work(Jobs* jobs) {
  in_job_thread = true;
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(jobs->mu);
      jobs->cv.wait(lock, [jobs] { return !jobs->queue.empty(); });
      job = std::move(jobs->queue.front());
      jobs->queue.pop_front();
    }
    // What the job holds goes before it counts as done.
    [&job]() noexcept { std::exchange(job, nullptr)(); }();
    {
      std::lock_guard lock(jobs->mu);
      ++jobs->done;
    }
    jobs->cv.notify_all();
  }
}

// The queue and its thread, made on first use and never destroyed: a job may be
// submitted until exit.
Jobs& TheJobs() {
  static Jobs* jobs = [] {
    auto* j = new Jobs;
    std::thread(Work, j).detach();
    return j;
  }();
  return *jobs;
}

}  // namespace

void SubmitJob(std::function<void()> job) {
  Jobs& jobs = TheJobs();
  {
    std::lock_guard lock(jobs.mu);
    jobs.queue.push_back(std::move(job));
    ++jobs.submitted;
  }
  jobs.cv.notify_all();
}

bool InJobThread() noexcept { return in_job_thread; }

void WaitJobsForTesting() {
  Jobs& jobs = TheJobs();
  std::unique_lock lock(jobs.mu);
  const uint64_t target = jobs.submitted;
  jobs.cv.wait(lock, [&jobs, target] { return jobs.done >= target; });
}

}  // namespace veskar::runtime
