// Message buffers: the text a command (or the front end) writes for one recipient,
// delivered in one write when the command completes. The buffer fixes the byte
// layout players see: messages are separated by a line feed, a recipient whose
// cursor is below their own input (the actor) gets no leading line feed, and a
// delivery that does not start with a colour gets the reset sequence in front.
//
// A message may be left to come later (SendLater: a save's reply while its file is
// still being written). The buffer keeps its place beside the text, never in it, and
// delivers the block as segments: the text before it, the has::Later, the text after.
//
// Buffers come from a bounded pool (AcquireBuffer) and go back to it after use
// (ReleaseBuffer), so their storage is reused.
//
// Thread safety: a Buffer belongs to one task at a time and has no lock. The pool is
// safe from any thread and has no lock: each thread keeps its own free buffers, and
// only a shared count of them (the bound) is touched by every thread, a few buffers
// at a time. Acquiring and releasing never wait.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "has/writer.h"

namespace veskar::message {

// Colour sequences a buffer writes.
inline constexpr std::string_view kRed = "\x1b[31m";
inline constexpr std::string_view kGreen = "\x1b[32m";
inline constexpr std::string_view kYellow = "\x1b[33m";
inline constexpr std::string_view kReset = "\x1b[0m";

class Buffer {
 public:
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // Starts a new message made of texts, in order, with no separator. Ignored when
  // silent. A line feed goes first unless this is the first message and OmitLF is set.
  template <class... T>
  void Send(const T&... texts) {
    SendParts({}, {std::string_view(texts)...});
  }
  // As Send, with the colour sequence between the line feed and the texts: green for
  // success, red for refusals and errors, yellow for information.
  template <class... T>
  void SendGood(const T&... texts) {
    SendParts(kGreen, {std::string_view(texts)...});
  }
  template <class... T>
  void SendBad(const T&... texts) {
    SendParts(kRed, {std::string_view(texts)...});
  }
  template <class... T>
  void SendInfo(const T&... texts) {
    SendParts(kYellow, {std::string_view(texts)...});
  }
  // Starts a new message whose text later gives once known; that text starts with
  // its colour (SAVE's replies do), as a message of SendGood or SendBad would. A line
  // feed goes first as for Send. Ignored when silent.
  void SendLater(std::shared_ptr<has::Later> later);
  // Continues the last message: after one blank unless the text so far is empty or
  // ends with a line feed. With no message yet it starts the first one (with a line
  // feed unless OmitLF is set). Ignored when silent.
  template <class... T>
  void Append(const T&... texts) {
    AppendParts({std::string_view(texts)...});
  }

  // The number of messages since the last delivery.
  int Len() const noexcept { return count_; }
  // Sets leading-line-feed suppression; returns the previous setting.
  bool OmitLF(bool omit) noexcept;
  // Sets silent mode (every write ignored); returns the previous setting.
  bool Silent(bool silent) noexcept;

  // Writes the buffer to each writer in turn, in one write each, and empties it.
  // Nothing is written when there is no message, unless OmitLF is set (then an empty
  // block goes out, and the recipient still gets a fresh prompt). A writer is an
  // object or a pointer (null is skipped) with Write(std::string_view); its result is
  // ignored. A block with a message still to come goes to the writer's
  // WriteSegments(std::span<const has::Segment>) instead; a writer without one (the
  // front end's, whose buffer never has such a message) is given the text alone.
  template <class... W>
  void Deliver(W&&... writers) {
    if (!Prepare()) return;
    (WriteTo(std::forward<W>(writers)), ...);
    Clear();
  }

  // As Deliver, to every writer of a range (a container of objects or pointers), in
  // its order: one block written to a whole group of recipients.
  // The block is the same for all, so a writer that lays it out (a connection folding
  // it) does so once for the group (has::SharedText) through its
  // WriteShared(const has::SharedText&), when it has one.
  template <class R>
  void DeliverEach(const R& writers) {
    if (!Prepare()) return;
    if (holds_.empty()) {
      const has::SharedText shared(buf_);
      for (auto&& w : writers) WriteSharedTo(w, shared);
    } else {
      for (auto&& w : writers) WriteTo(w);
    }
    Clear();
  }

  // The text so far (without the delivery's reset and final line feed, and without
  // the messages still to come).
  std::string_view Text() const noexcept { return buf_; }
  // Empties the buffer (its storage is kept) without writing it.
  void Clear() noexcept;
  // Empties the buffer and clears both flags, as the pool hands it out.
  void Reset() noexcept;

 private:
  void SendParts(std::string_view colour, std::initializer_list<std::string_view> texts);
  void AppendParts(std::initializer_list<std::string_view> texts);
  // Puts the reset in front and the final line feed at the end, and lays out the
  // segments when a message is still to come; false when there is nothing to write
  // (the buffer is then already empty).
  bool Prepare();

  template <class W>
  void WriteTo(W&& w) {
    if constexpr (std::is_pointer_v<std::remove_cvref_t<W>>) {
      if (w != nullptr) WriteTo(*w);
    } else if (holds_.empty()) {
      w.Write(std::string_view(buf_));
    } else if constexpr (requires { w.WriteSegments(std::span<const has::Segment>()); }) {
      w.WriteSegments(std::span<const has::Segment>(segments_));
    } else {
      w.Write(std::string_view(buf_));
    }
  }

  template <class W>
  void WriteSharedTo(W&& w, const has::SharedText& shared) {
    if constexpr (std::is_pointer_v<std::remove_cvref_t<W>>) {
      if (w != nullptr) WriteSharedTo(*w, shared);
    } else if constexpr (requires { w.WriteShared(shared); }) {
      w.WriteShared(shared);
    } else {
      w.Write(std::string_view(buf_));
    }
  }

  // A message still to come: its place in buf_ and what gives its text.
  struct Hold {
    size_t at;
    std::shared_ptr<has::Later> later;
  };

  std::string buf_;                     // the text so far; its capacity is kept across deliveries
  std::vector<Hold> holds_;             // in order of place; empty but for a SAVE's block
  std::vector<has::Segment> segments_;  // buf_ cut at holds_, while delivering
  bool omit_lf_ = false;                // no line feed before the first message
  bool silent_ = false;                 // every write is ignored
  int count_ = 0;                       // messages since the last delivery
};

using BufferPtr = std::unique_ptr<Buffer>;

// Sizes the pool of free buffers: (Server.MaxPlayers / 128) x 4 x the number of
// processors the server may use, and logs "Allocated pool for %d buffers". Start-up
// only. Before it runs the pool holds nothing.
void Init();
// The pool's capacity.
size_t PoolCapacity();
// A free buffer from the pool, reset, or a new one when none is free. Never waits.
BufferPtr AcquireBuffer();
// Offers b back to the pool; it is dropped when the pool is full. Null is ignored.
void ReleaseBuffer(BufferPtr b);

}  // namespace veskar::message
