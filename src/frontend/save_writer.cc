#include "frontend/save_writer.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "log/log.h"
#include "runtime/stacktrace.h"

namespace veskar::frontend {
namespace {

// One writer per core: a crowd leaving at once (a restart of the load, a network
// cut) syncs thousands of files, and the disk takes parallel syncs in one commit.
size_t WriterCount() { return std::max(2u, std::thread::hardware_concurrency()); }

struct Job {
  std::string key;
  std::function<void()> run;
  std::function<void()> failed;  // may be null
};

struct Writer {
  explicit Writer(bool hooked) : hooked(hooked) {}
  const bool hooked;  // the test hook runs before its jobs (the readers have none)
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Job> jobs;    // Guarded by mu.
  uint64_t submitted = 0;  // Guarded by mu.
  uint64_t done = 0;       // Guarded by mu.
};

std::mutex hook_mu;
std::function<void()> before_write;  // Guarded by hook_mu: for tests.

// Runs one job; an exception ends the job, never the writer.
void RunJob(Job& job, bool hooked) {
  std::function<void()> hook;
  if (hooked) {
    std::lock_guard lock(hook_mu);
    hook = before_write;
  }
  try {
    if (hook) hook();
    job.run();
    return;
  } catch (...) {
    VLOG("Player file job failed: {}.vsk, {}\n{}", job.key, runtime::ExceptionMessage(),
         runtime::ExceptionTrace());
  }
  if (!job.failed) return;
  try {
    job.failed();
  } catch (...) {
    VLOG("Player file job's failure failed too: {}.vsk, {}", job.key, runtime::ExceptionMessage());
  }
}

void Work(Writer* w) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(w->mu);
      w->cv.wait(lock, [w] { return !w->jobs.empty(); });
      job = std::move(w->jobs.front());
      w->jobs.pop_front();
    }
    RunJob(job, w->hooked);
    job = Job();  // what the job holds goes before it counts as done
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
      v->push_back(new Writer(true));
      std::thread(Work, v->back()).detach();
    }
    return v;
  }();
  return *writers;
}

// The readers: one queue that kReaders threads take jobs from, in no order with
// any account's writes. A login's first look at a file is a read and one hash, so
// two threads keep up with any crowd logging in.
constexpr int kReaders = 2;
Writer& Readers() {
  static Writer* readers = [] {
    auto* r = new Writer(false);
    for (int i = 0; i < kReaders; ++i) std::thread(Work, r).detach();
    return r;
  }();
  return *readers;
}

void Push(Writer& w, std::string_view key, std::function<void()> job,
          std::function<void()> failed) {
  {
    std::lock_guard lock(w.mu);
    w.jobs.push_back(Job{std::string(key), std::move(job), std::move(failed)});
    ++w.submitted;
  }
  w.cv.notify_all();
}

void WaitFor(Writer& w) {
  std::unique_lock lock(w.mu);
  const uint64_t target = w.submitted;
  w.cv.wait(lock, [&w, target] { return w.done >= target; });
}

Writer& WriterOf(std::string_view key) {
  std::vector<Writer*>& writers = Writers();
  return *writers[std::hash<std::string_view>()(key) % writers.size()];
}

}  // namespace

void StartWriters() {
  Writers();
  Readers();
}

void SubmitWrite(std::string_view key, std::function<void()> job, std::function<void()> failed) {
  Push(WriterOf(key), key, std::move(job), std::move(failed));
}

void SubmitRead(std::string_view key, std::function<void()> job, std::function<void()> failed) {
  Push(Readers(), key, std::move(job), std::move(failed));
}

void SetBeforeWriteForTesting(std::function<void()> hook) {
  std::lock_guard lock(hook_mu);
  before_write = std::move(hook);
}

void WaitWritesForTesting() {
  WaitFor(Readers());
  for (Writer* w : Writers()) WaitFor(*w);
}

}  // namespace veskar::frontend
