// OrderedOutput: a connection's output as the front end and the player see it. It passes
// everything on to the connection's writer in order, except that output from a SAVE
// reply whose file is still being written is held, with everything after it, until
// the write has ended; the reply then takes its placeholder's place.
//
// Thread safety: every member may be called from any thread; one lock orders the
// writes, and the connection's writer is called under it (it never blocks).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/save.h"
#include "has/thing.h"
#include "has/writer.h"
#include "log/log.h"

namespace veskar::frontend {

class OrderedOutput final : public has::Writer, public std::enable_shared_from_this<OrderedOutput> {
 public:
  // OrderedOutput passed on to to (the connection's writer), held weakly; log is the
  // connection's logger, for the log lines of the saves it asks for.
  explicit OrderedOutput(std::weak_ptr<has::Writer> to, std::optional<log::Conn> log = {});

  // The connection's logger, or null for output that belongs to no connection.
  const log::Conn* Log() const noexcept { return log_ ? &*log_ : nullptr; }

  // Passes data on, or holds it behind a reply still being written. Returns
  // data.size() when held, otherwise what the connection's writer returns.
  size_t Write(std::string_view data) override;

  // A save whose placeholder SAVE has sent (or will send) here. OrderedOutput from the
  // placeholder on is held until ticket finishes. Keeps this output alive until then.
  // A write that sends no placeholder (an account's first file) holds no output; it
  // only keeps the output pending until it finishes.
  void Expect(std::shared_ptr<cmd::SaveTicket> ticket);

  // Holds everything written from now on until gate finishes; the gate itself
  // writes nothing. Keeps this output alive until then.
  void HoldUntil(std::shared_ptr<cmd::SaveTicket> gate);

  // Whether some save expected here has not finished.
  bool Pending();

  // Calls done once nothing is held or pending (at once when nothing is), on the
  // thread that releases the output.
  void WhenQuiet(std::function<void()> done);

 private:
  // Passes on the held output up to the first placeholder whose save is still
  // under way, replacing the finished ones by their replies. Needs mu_; returns the
  // callbacks of WhenQuiet to run once it is released.
  std::vector<std::function<void()>> ReleaseLocked();
  // ReleaseLocked under mu_, then the callbacks.
  void Release();

  std::mutex mu_;
  const std::weak_ptr<has::Writer> to_;
  const std::optional<log::Conn> log_;
  std::deque<std::string> held_;                            // Guarded by mu_.
  std::vector<std::shared_ptr<cmd::SaveTicket>> expected_;  // Guarded by mu_.
  std::vector<std::function<void()>> quiet_;                // Guarded by mu_.
  std::vector<uint64_t> gates_;  // the tickets of HoldUntil, replaced by nothing; Guarded by mu_.
};

// The OrderedOutput of the connection playing thing, or null. Used by the player file
// writer to tell the output of a save it starts.
std::shared_ptr<OrderedOutput> OutputOf(const has::Thing* thing);
// Records (or, with null output, forgets) the OrderedOutput of the connection playing thing.
void SetOutputOf(const has::Thing* thing, std::shared_ptr<OrderedOutput> output);

}  // namespace veskar::frontend
