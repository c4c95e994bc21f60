// OrderedOutput: a connection's output as the front end and the player see it. It passes
// everything on to the connection's writer in order, except that a write with a part
// still to come (a SAVE reply whose file is still being written, a has::Later among
// its segments) is held, with everything after it, until that part is known; the write
// then goes on whole, the reply in its place.
//
// The held output is a queue of writes, each a list of segments: a text, or a Later
// not known yet. Nothing written is ever looked into: where a reply goes travels
// beside the text, from SAVE's message buffer through the player to here.
//
// Thread safety: every member may be called from any thread; one lock orders the
// writes, and the connection's writer is called under it (it never blocks).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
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

  // Passes data on, or holds it behind a reply still to come. Returns data.size()
  // when held, otherwise what the connection's writer returns.
  size_t Write(std::string_view data) override;
  // As Write, for a block shared with other writers and this writer's tail: passed on
  // as they are, or held as one text.
  size_t WriteShared(const has::SharedText& text, std::string_view tail) override;

  // Passes segments on as one write, each Later's text in its place, once each Later
  // is known and everything held before has gone on (at once when that is so);
  // until then the write and everything after it are held. Keeps this output alive
  // until then. Returns the bytes of text in segments.
  size_t WriteSegments(std::span<const has::Segment> segments) override;
  // Pushes the connection's output when nothing is held (held output goes out once
  // its Later has ended, and everything after it waits for it).
  void Push() override;

  // A save started for this output (whose reply SAVE sends here as a Later, or an
  // account's first file, with no reply). It holds no output by itself: it keeps the
  // output pending until it finishes. Keeps this output alive until then.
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
  // A piece of a held write: a text, or (later set) the text later gives once known.
  struct Segment {
    std::string text;
    std::shared_ptr<has::Later> later;  // reset once its text is in text
    bool shown = true;                  // false for a gate of HoldUntil: it gives nothing
  };
  // One write, held until every Later in it is known.
  using HeldWrite = std::vector<Segment>;

  // Passes on the held writes up to the first with a Later still under way. Needs
  // mu_; returns the callbacks of WhenQuiet to run once it is released.
  std::vector<std::function<void()>> ReleaseLocked();
  // ReleaseLocked under mu_, then the callbacks.
  void Release();
  // Whether a save expected here has not finished. Needs mu_.
  bool SavingLocked() const;

  std::mutex mu_;
  const std::weak_ptr<has::Writer> to_;
  const std::optional<log::Conn> log_;
  std::deque<HeldWrite> held_;                              // Guarded by mu_.
  std::vector<std::shared_ptr<cmd::SaveTicket>> expected_;  // unfinished; Guarded by mu_.
  std::vector<std::function<void()>> quiet_;                // Guarded by mu_.
};

// The OrderedOutput of the connection playing thing, or null. Used by the player file
// writer to tell the output of a save it starts.
std::shared_ptr<OrderedOutput> OutputOf(const has::Thing* thing);
// Records (or, with null output, forgets) the OrderedOutput of the connection playing thing.
void SetOutputOf(const has::Thing* thing, std::shared_ptr<OrderedOutput> output);

}  // namespace veskar::frontend
