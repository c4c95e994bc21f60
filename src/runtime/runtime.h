// The server's event loops: one io_context per core, each run by one thread. A
// connection, its timers and an event's timer each belong to one loop for their
// whole life and are touched only on that loop's thread, so they need no strand and
// a connection's own output wakes no other thread.
//
// Thread safety: Loops, CurrentLoop, NextLoop and every Loop's Context may be used
// from any thread (an io_context's post and dispatch are thread-safe); StartPool and
// StopPool are called by the start-up thread (or a test) only.
#pragma once

#include <boost/asio/io_context.hpp>

#include "runtime/asio.h"

#include <cstddef>
#include <span>

namespace veskar::runtime {

// One event loop: an io_context that at most one thread runs.
class Loop {
 public:
  explicit Loop(size_t index);
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // The loop's io_context. Sockets and timers made on it belong to this loop.
  asio::io_context& Context() noexcept { return io_; }
  // The loop's executor, for co_spawn and post.
  asio::io_context::executor_type Executor() noexcept { return io_.get_executor(); }
  // The loop's position in Loops().
  size_t Index() const noexcept { return index_; }
  // Whether the calling thread is the one running this loop.
  bool InThisThread() const noexcept;

 private:
  const size_t index_;
  // Run by one thread: the hint lets Asio keep the loop's own posts on a queue
  // private to that thread (other threads' posts still take its lock).
  asio::io_context io_{1};
};

// Every loop, one per core, made on first use and never destroyed.
std::span<Loop* const> Loops();

// The loop the calling thread runs, or null off the loops (the start-up thread, a
// writer thread, a test's own thread).
Loop* CurrentLoop() noexcept;

// A loop for new work that belongs to no loop yet (an accepted connection, an event
// queued off the loops): the running loops in turn.
Loop& NextLoop() noexcept;

// The calling thread's loop, or NextLoop() off the loops.
inline Loop& HereOrNext() noexcept {
  Loop* here = CurrentLoop();
  return here != nullptr ? *here : NextLoop();
}

// Starts threads loops (0 or more than there are: all of them), each on a thread of
// its own, and from then on hands out only those in NextLoop. Returns at once; a
// second call while running does nothing. Work placed earlier on a loop that is not
// started waits until a pool that runs it starts.
void StartPool(unsigned threads = 0);

// Stops every running loop and joins their threads; pending work stays queued and
// runs when the pool starts again.
void StopPool();

}  // namespace veskar::runtime
