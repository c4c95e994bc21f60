// Who flushes a client whose output was queued away from its own reader's line
// (Client::Write): the thread's LineScope when it ends, or else the client's loop,
// through that loop's outbox.
//
// Thread safety: any thread. A LineScope and the clients it is to flush belong to
// its thread.
#pragma once

#include <memory>

namespace veskar::runtime {
class Loop;
}  // namespace veskar::runtime

namespace veskar::comms {

class Client;

// While a LineScope lives on a thread, the clients that thread writes to are
// flushed when it ends, each by this thread (FlushFromHere), instead of each
// client's loop being asked to write: the reader handling a line holds one, so a
// command's bystanders hear it right after the actor's own reply, without waking
// their loops. Scopes do not nest.
class LineScope {
 public:
  LineScope();
  ~LineScope();
  LineScope(const LineScope&) = delete;
  LineScope& operator=(const LineScope&) = delete;
};

// When a LineScope lives on this thread, has it flush client as it ends and returns
// true; otherwise does nothing and returns false.
bool FlushAfterLine(Client& client);

// Asks loop, client's own, to flush client: one post for all the clients due a flush
// there until the loop takes them.
void AskLoopToFlush(const runtime::Loop& loop, std::shared_ptr<Client> client);

}  // namespace veskar::comms
