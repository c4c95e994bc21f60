#include "comms/delivery.h"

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

}  // namespace

using internal::flush_after_line;
using internal::in_line;

LineScope::LineScope() { in_line = true; }

LineScope::~LineScope() {
  in_line = false;
  // Flushing queues no output, so the list does not change under the loop. It is
  // cleared, not dropped, so its storage serves the thread's next line.
  for (const std::shared_ptr<Client>& c : flush_after_line) c->FlushFromHere();
  flush_after_line.clear();
}

void AskLoopToFlush(const runtime::Loop& loop, std::shared_ptr<Client> client) {
  OutboxOf(loop).Send(std::move(client));
}

}  // namespace veskar::comms
