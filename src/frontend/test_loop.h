// For the front end's tests only: a stand-in for a connection's loop. What a front
// end posts (the rest of a step that waited for a player file) waits here until the
// test runs it on its own thread, as the loop's thread would.
//
// Thread safety: Poster's function may be called from any thread (the writers call
// it); Run and Settle only on the test's thread.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "frontend/frontend.h"
#include "frontend/save_writer.h"

namespace veskar::frontend {

class TestLoop {
 public:
  // What front ends on this loop post to.
  Post Poster() {
    return [q = queue_](std::function<void()> f) {
      std::lock_guard lock(q->mu);
      q->posted.push_back(std::move(f));
    };
  }
  // Runs what has been posted so far (and what that posts); returns how many ran.
  int Run() {
    int n = 0;
    for (;;) {
      std::function<void()> f;
      {
        std::lock_guard lock(queue_->mu);
        if (queue_->posted.empty()) return n;
        f = std::move(queue_->posted.front());
        queue_->posted.pop_front();
      }
      f();
      ++n;
    }
  }
  // Waits for the writers and runs what they post, until neither has anything left.
  // Never call it while a test hook holds a writer.
  void Settle() {
    do {
      WaitWritesForTesting();
    } while (Run() > 0);
  }

 private:
  struct Queue {
    std::mutex mu;
    std::deque<std::function<void()>> posted;  // Guarded by mu.
  };
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

}  // namespace veskar::frontend
