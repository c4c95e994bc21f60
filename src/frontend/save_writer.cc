#include "frontend/save_writer.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace veskar::frontend {
namespace {

// One writer per core: a crowd leaving at once (a restart of the load, a network
// cut) syncs thousands of files, and the disk takes parallel syncs in one commit.
size_t WriterCount() { return std::max(2u, std::thread::hardware_concurrency()); }

struct Writer {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> jobs;  // Guarded by mu.
  uint64_t submitted = 0;                  // Guarded by mu.
  uint64_t done = 0;                       // Guarded by mu.
};

std::mutex hook_mu;
std::function<void()> before_write;  // Guarded by hook_mu: for tests.

void Work(Writer* w) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(w->mu);
      w->cv.wait(lock, [w] { return !w->jobs.empty(); });
      job = std::move(w->jobs.front());
      w->jobs.pop_front();
    }
    std::function<void()> hook;
    {
      std::lock_guard lock(hook_mu);
      hook = before_write;
    }
    if (hook) hook();
    job();
    {
      std::lock_guard lock(w->mu);
      ++w->done;
    }
    w->cv.notify_all();
  }
}

// The writers, started on first use; their threads run for the life of the process.
std::vector<Writer*>& Writers() {
  static std::vector<Writer*>* writers = [] {
    auto* v = new std::vector<Writer*>();
    for (size_t i = 0; i < WriterCount(); ++i) {
      v->push_back(new Writer());
      std::thread(Work, v->back()).detach();
    }
    return v;
  }();
  return *writers;
}

}  // namespace

void SubmitWrite(std::string_view key, std::function<void()> job) {
  std::vector<Writer*>& writers = Writers();
  Writer* w = writers[std::hash<std::string_view>()(key) % writers.size()];
  {
    std::lock_guard lock(w->mu);
    w->jobs.push_back(std::move(job));
    ++w->submitted;
  }
  w->cv.notify_all();
}

void SetBeforeWriteForTesting(std::function<void()> hook) {
  std::lock_guard lock(hook_mu);
  before_write = std::move(hook);
}

void WaitWritesForTesting() {
  for (Writer* w : Writers()) {
    std::unique_lock lock(w->mu);
    const uint64_t target = w->submitted;
    w->cv.wait(lock, [w, target] { return w->done >= target; });
  }
}

}  // namespace veskar::frontend
