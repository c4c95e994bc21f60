#include "frontend/save_writer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace veskar::frontend {
namespace {

// One writer per core: a crowd leaving at once (a restart of the load, a network
// cut) syncs thousands of files, and the disk takes parallel syncs in one commit.
size_t WriterCount() { return std::max(2u, std::thread::hardware_concurrency()); }

// The jobs of one account on its writer: submitted and run so far. An account
// without jobs under way has no entry.
struct Count {
  uint64_t submitted = 0;
  uint64_t done = 0;
};

struct Writer {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::pair<std::string, std::function<void()>>> jobs;  // Guarded by mu.
  std::unordered_map<std::string, Count> accounts;                 // Guarded by mu.
  uint64_t submitted = 0;                                          // Guarded by mu.
  uint64_t done = 0;                                               // Guarded by mu.
};

std::atomic<int> waiting{0};  // callers inside WaitWrites, for tests

std::mutex hook_mu;
std::function<void()> before_write;  // Guarded by hook_mu: for tests.

void Work(Writer* w) {
  for (;;) {
    std::string key;
    std::function<void()> job;
    {
      std::unique_lock lock(w->mu);
      w->cv.wait(lock, [w] { return !w->jobs.empty(); });
      key = std::move(w->jobs.front().first);
      job = std::move(w->jobs.front().second);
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
      auto it = w->accounts.find(key);
      if (++it->second.done == it->second.submitted) w->accounts.erase(it);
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

Writer& WriterOf(std::string_view key) {
  std::vector<Writer*>& writers = Writers();
  return *writers[std::hash<std::string_view>()(key) % writers.size()];
}

}  // namespace

void SubmitWrite(std::string_view key, std::function<void()> job) {
  Writer& w = WriterOf(key);
  {
    std::lock_guard lock(w.mu);
    w.jobs.emplace_back(std::string(key), std::move(job));
    ++w.accounts[std::string(key)].submitted;
    ++w.submitted;
  }
  w.cv.notify_all();
}

void WaitWrites(std::string_view key) {
  Writer& w = WriterOf(key);
  const std::string k(key);
  std::unique_lock lock(w.mu);
  auto it = w.accounts.find(k);
  if (it == w.accounts.end()) return;
  const uint64_t target = it->second.submitted;
  waiting.fetch_add(1);
  w.cv.wait(lock, [&w, &k, target] {
    auto at = w.accounts.find(k);
    return at == w.accounts.end() || at->second.done >= target;
  });
  waiting.fetch_sub(1);
}

int WaitingForTesting() { return waiting.load(); }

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
