// The kinds of players: the player itself (its prompt, its output and its account)
// and health, which players carry.
//
// Thread safety: as each kind's implementation says; in general attribute state is
// guarded by the inventory locks the caller holds (BRL).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "has/attribute.h"
#include "has/kind.h"
#include "has/writer.h"
#include "recordjar/recordjar.h"

namespace veskar::has {

// How a player's prompt looks: a plain integer (values above StyleLong are allowed).
using PromptStyle = int;
inline constexpr PromptStyle StyleNone = 0;
inline constexpr PromptStyle StyleBrief = 1;
inline constexpr PromptStyle StyleShort = 2;
inline constexpr PromptStyle StyleLong = 3;

class Health : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kHealth;
  // Regenerates, adds amount (negative for a wound) to the current points and keeps
  // them within 0 to the maximum.
  virtual void Adjust(int amount) = 0;
  // Switches regeneration on or off and restarts its schedule.
  virtual void AutoUpdate(bool enable) = 0;
  // Appends the health part of the prompt in style, after regeneration; nothing for
  // StyleNone and StyleBrief. A player's prompt is laid out for every block it hears,
  // so it is appended in place rather than made as a string of its own.
  virtual void AppendPrompt(std::string& out, PromptStyle style) = 0;
  // The same part as a string of its own.
  std::string Prompt(PromptStyle style) {
    std::string out;
    AppendPrompt(out, style);
    return out;
  }
  // (current, maximum), after regeneration.
  virtual std::pair<int, int> State() = 0;
};

class Player : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kPlayer;
  // Sets the style and returns the previous one.
  virtual PromptStyle SetPromptStyle(PromptStyle style) = 0;
  // Writes data followed by the prompt in one write; the number of bytes accepted.
  virtual size_t Write(std::string_view data) = 0;
  // As Write, for a write made of segments (some of whose text is still to come):
  // the segments, then the prompt, go to the player's writer as one write
  // (has::Writer::WriteSegments).
  virtual size_t WriteSegments(std::span<const Segment> segments) = 0;
  // As Write, for a block written alike to many players (has::SharedText): the block,
  // then the prompt, go to the player's writer as one write (has::Writer::WriteShared).
  // By default, Write of the block's text.
  virtual size_t WriteShared(const SharedText& text) { return Write(text.Text()); }
  // Sends what the player has been written so far now (has::Writer::Push); an
  // absent player does nothing.
  virtual void Push() {}
  // The player's account as the first record of its player file ("account",
  // "created", "password", "salt"); empty when there is no account.
  virtual recordjar::Record MarshalAccount() const { return {}; }
  // Whether the player hears the CHAT channel (an absent player: no).
  virtual bool Chat() const { return false; }
  // Switches the CHAT channel on or off; returns the previous setting.
  virtual bool SetChat(bool) { return false; }
};

}  // namespace veskar::has
