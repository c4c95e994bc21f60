#include "comms/delivery.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <utility>

#include "comms/client.h"
#include "runtime/mailbox.h"
#include "runtime/runtime.h"

namespace veskar::comms {
namespace {

// The clients of one loop whose output was queued from elsewhere (another loop, an
// event, a writer thread): the loop is asked once to write all of them, however
// many messages the others sent meanwhile.
using Outbox = runtime::Mailbox<std::shared_ptr<Client>>;

Outbox& OutboxOf(const runtime::Loop& loop) {
  static auto* boxes = new runtime::Mailboxes<std::shared_ptr<Client>>(  // never destroyed
      [](std::shared_ptr<Client>& c) { c->Flush(); });
  return boxes->Of(loop);
}

// The bystanders of one line, flushed by the loop of the line's reader a few clients
// a turn: between two turns the loop's other handlers, and readers whose input has
// arrived, run. A command that many hear (a SAY reaches the neighbouring rooms too)
// then does not hold up the replies of the loop's next readers for all its writes.
class Bystanders {
 public:
  Bystanders(runtime::Loop& loop, std::vector<std::shared_ptr<Client>> clients)
      : loop_(&loop), clients_(std::move(clients)) {}

  void operator()() {
    // Each turn ends with a look at the loop's sockets, a system call of its own, so
    // a turn writes a few clients rather than one: a LOOK's bystanders (about five)
    // take two turns, a SAY's about seven.
    constexpr size_t kPerTurn = 4;
    for (size_t end = std::min(clients_.size(), next_ + kPerTurn); next_ < end;) {
      // Handed on with the client's reference dropped, so a client that closes
      // meanwhile is not kept for the rest of the list.
      std::shared_ptr<Client> c = std::move(clients_[next_++]);
      c->FlushFromHere();
    }
    if (next_ < clients_.size()) {
      asio::post(loop_->Executor(), std::move(*this));
      return;
    }
    Recycle(std::move(clients_));
  }

  // A list taken for a line, with the storage of one that has been flushed.
  static std::vector<std::shared_ptr<Client>> Take() {
    std::vector<std::shared_ptr<Client>>& spare = Spare();
    std::vector<std::shared_ptr<Client>> list = std::move(spare);
    spare.clear();
    return list;
  }

 private:
  static void Recycle(std::vector<std::shared_ptr<Client>> list) {
    list.clear();
    std::vector<std::shared_ptr<Client>>& spare = Spare();
    if (spare.capacity() < list.capacity()) spare = std::move(list);
  }
  static std::vector<std::shared_ptr<Client>>& Spare() {
    thread_local std::vector<std::shared_ptr<Client>> spare;
    return spare;
  }

  runtime::Loop* loop_;
  std::vector<std::shared_ptr<Client>> clients_;
  size_t next_ = 0;
};

}  // namespace

using internal::flush_after_line;
using internal::in_line;

LineScope::LineScope() { in_line = true; }

LineScope::~LineScope() {
  in_line = false;
  if (flush_after_line.empty()) return;
  if (runtime::Loop* loop = runtime::CurrentLoop()) {
    // The first turn is taken now, right after the reader's reply; the rest, if any,
    // wait for their turns.
    std::vector<std::shared_ptr<Client>> next = Bystanders::Take();
    Bystanders(*loop, std::exchange(flush_after_line, std::move(next)))();
    return;
  }
  // Off the loops (a test's thread, a benchmark) the list is flushed at once.
  // Flushing queues no output, so the list does not change under the loop. It is
  // cleared, not dropped, so its storage serves the thread's next line.
  for (const std::shared_ptr<Client>& c : flush_after_line) c->FlushFromHere();
  flush_after_line.clear();
}

void AskLoopToFlush(const runtime::Loop& loop, std::shared_ptr<Client> client) {
  OutboxOf(loop).Send(std::move(client));
}

}  // namespace veskar::comms
