// Mailbox: what other threads hand to a loop, taken by the loop in batches. The loop
// is posted to once for everything sent to it until it takes the batch, so work sent
// in bulk from elsewhere (events queued or cancelled off the loops, output from other
// loops and writer threads) wakes it once, not once per item.
//
// Thread safety: Send from any thread; the items are delivered on the mailbox's loop,
// in the order sent, with no lock held.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>

#include "runtime/asio.h"
#include "runtime/runtime.h"

namespace veskar::runtime {

template <class T>
class Mailbox {
 public:
  // What the loop does with each item it takes.
  using Deliver = void (*)(T& item);

  Mailbox(Loop& loop, Deliver deliver) : loop_(loop), deliver_(deliver) {}
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  // Adds item and, unless a drain is posted already, posts one to the loop. When the
  // item cannot be stored (no memory) it throws and nothing is sent.
  void Send(T item) {
    bool post;
    {
      std::lock_guard lock(mu_);
      items_.push_back(std::move(item));
      post = !std::exchange(asked_, true);
    }
    if (post) asio::post(loop_.Context(), [this] { Drain(); });
  }

 private:
  // On the loop: delivers everything sent so far.
  void Drain() {
    std::vector<T> batch;
    {
      std::lock_guard lock(mu_);
      batch.swap(items_);
      asked_ = false;
    }
    for (T& item : batch) deliver_(item);
  }

  Loop& loop_;
  const Deliver deliver_;
  std::mutex mu_;
  std::vector<T> items_;  // Guarded by mu_.
  bool asked_ = false;    // Guarded by mu_: a drain is posted.
};

// One mailbox for each loop, by Loop::Index(). Made once (a function-local static
// that is never destroyed), since the loops outlive every sender.
template <class T>
class Mailboxes {
 public:
  explicit Mailboxes(typename Mailbox<T>::Deliver deliver) {
    for (Loop* loop : Loops()) boxes_.push_back(std::make_unique<Mailbox<T>>(*loop, deliver));
  }

  // The mailbox of loop.
  Mailbox<T>& Of(const Loop& loop) noexcept { return *boxes_[loop.Index()]; }

 private:
  std::vector<std::unique_ptr<Mailbox<T>>> boxes_;
};

}  // namespace veskar::runtime
