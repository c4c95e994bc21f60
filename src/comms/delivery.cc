#include "comms/delivery.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <iterator>
#include <span>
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

// A line's bystanders are written a few a turn: each turn of the loop ends with a look
// at its sockets, a system call of its own, so a turn writes a few clients rather
// than one. A LOOK's bystanders (about five) take two turns, a SAY's about seven.
constexpr size_t kPerTurn = 4;

// The bystanders of one line after its first turn, flushed by the loop of the line's
// reader a turn at a time: between two turns the loop's other handlers, and readers
// whose input has arrived, run. A command that many hear (a SAY reaches the
// neighbouring rooms too) then does not hold up the replies of the loop's next
// readers for all its writes.
class Bystanders {
 public:
  Bystanders(runtime::Loop& loop, std::vector<std::shared_ptr<Client>> clients)
      : loop_(&loop), clients_(std::move(clients)) {}

  void operator()() {
    for (size_t end = std::min(clients_.size(), next_ + kPerTurn); next_ < end;) {
      // Handed on with the client's reference dropped, so a client that closes
      // meanwhile is not kept for the rest of the list.
      std::shared_ptr<Client> c = std::move(clients_[next_++]);
      c->FlushFromHere();
    }
    if (next_ < clients_.size()) asio::post(loop_->Executor(), std::move(*this));
  }

 private:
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
  std::span<const std::shared_ptr<Client>> now(flush_after_line);
  runtime::Loop* loop = runtime::CurrentLoop();
  if (loop != nullptr && now.size() > kPerTurn) {
    // The first turn is taken now, right after the reader's reply; the rest wait for
    // their turns. Off the loops (a test's thread, a benchmark) all go at once.
    asio::post(loop->Executor(),
               Bystanders(*loop, {std::make_move_iterator(flush_after_line.begin() + kPerTurn),
                                  std::make_move_iterator(flush_after_line.end())}));
    now = now.first(kPerTurn);
  }
  // Flushing queues no output, so the list does not change under the loop. It is
  // cleared, not dropped, so its storage serves the thread's next line.
  for (const std::shared_ptr<Client>& c : now) c->FlushFromHere();
  flush_after_line.clear();
}

void AskLoopToFlush(const runtime::Loop& loop, std::shared_ptr<Client> client) {
  OutboxOf(loop).Send(std::move(client));
}

}  // namespace veskar::comms
