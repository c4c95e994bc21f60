// Who flushes a client whose output was queued away from its own reader's line
// (Client::Write): the thread's LineScope when it ends, or else the client's loop,
// through that loop's outbox.
//
// Thread safety: any thread. A LineScope and the clients it is to flush belong to
// its thread.
#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace veskar::runtime {
class Loop;
}  // namespace veskar::runtime

namespace veskar::comms {

class Client;

// While a LineScope lives on a thread, the clients that thread writes to are
// flushed by this thread once it ends (FlushFromHere), instead of each client's loop
// being asked to write: the reader handling a line holds one, so a command's
// bystanders hear it right after the actor's own reply, without waking their loops.
// On a loop the first few are flushed as it ends and the rest a few a turn, taking
// turns with the loop's other work (readers whose input has arrived among it);
// elsewhere all at once as the scope ends. Scopes do not nest.
class LineScope {
 public:
  LineScope();
  ~LineScope();
  LineScope(const LineScope&) = delete;
  LineScope& operator=(const LineScope&) = delete;
};

namespace internal {
// The clients written to while a LineScope lives on this thread. In the header so
// that the test of every message (Client::Write) costs no call.
inline thread_local bool in_line = false;
inline thread_local std::vector<std::shared_ptr<Client>> flush_after_line;
}  // namespace internal

// Whether a LineScope lives on this thread.
inline bool InLineScope() noexcept { return internal::in_line; }
// Has this thread's LineScope flush client as it ends. Only while InLineScope().
inline void FlushAfterLine(std::shared_ptr<Client> client) {
  internal::flush_after_line.push_back(std::move(client));
}

// Asks loop, client's own, to flush client: one post for all the clients due a flush
// there until the loop takes them.
void AskLoopToFlush(const runtime::Loop& loop, std::shared_ptr<Client> client);

}  // namespace veskar::comms
