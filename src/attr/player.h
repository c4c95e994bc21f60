// Player: what makes a thing a connected player. Everything written to the player goes
// through its connection's writer followed by a fresh prompt; the attribute also keeps
// the prompt style and the account record of the player file, and refuses junking
// the player or putting things into it.
//
// Ownership: the client owns the front end, which owns the player's thing, which owns
// this attribute; so the attribute holds its writer weakly and never keeps the client
// alive. A write after the client is gone, or after Free, is dropped and reports 0.
//
// Thread safety: the writer and the prompt style are guarded by the attribute's own
// lock (mu_), and so is the CHAT setting, so Write, SetPromptStyle, SetChat and Free
// may run on any task; the account is fixed when the attribute is made. The prompt reads the
// parent's Health, which is guarded by the inventory locks the caller holds.
#pragma once

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "attr/attribute.h"
#include "has/player.h"
#include "has/vetoes.h"
#include "has/writer.h"
#include "recordjar/recordjar.h"

namespace veskar::attr {

// The account data kept with a player: the first record of its player file.
struct Account {
  std::string account;   // the account key, 32 lower-case hexadecimal digits
  std::string password;  // the digest of salt and password in URL-safe Base64
  std::string salt;      // printable ASCII from "!" to "~"
  std::chrono::sys_seconds created{};
  bool chat = true;  // the player hears the CHAT channel

  // The record "account", "password", "salt" (each trimmed) and "created" (an RFC 1123
  // time), and "chat" (false) for a player who has switched the channel off.
  recordjar::Record Marshal() const;
  // Reads ACCOUNT, PASSWORD and SALT (trimmed) and CREATED (an RFC 1123 time; one that
  // does not read is logged and becomes the time of reading, as does a missing one),
  // and CHAT (a boolean; missing, the channel is on).
  // Field names are matched in any case, so Unmarshal(a.Marshal()) gives a back.
  static Account Unmarshal(const recordjar::Record& record);

  bool operator==(const Account&) const = default;
};

class Player final : public Implements<Player, has::Player, has::Vetoes> {
 public:
  // A player writing to writer (which its owner keeps alive; once it is gone every
  // write is dropped) with the brief prompt and the given account.
  explicit Player(std::weak_ptr<has::Writer> writer, Account account = {});

  // PLAYER: accepted and ignored; a player is never built from a thing record.
  static has::AttributePtr Decode(std::string_view data);

  has::PromptStyle SetPromptStyle(has::PromptStyle style) override;
  // Writes data followed by the prompt (Prompt) to the writer in one write. Returns
  // what the writer returns: the number of bytes accepted, 0 when the connection has
  // ended. A write after Free or after the writer is gone is dropped and gives 0.
  size_t Write(std::string_view data) override;
  // As Write, for segments: the segments and then the prompt go to the writer's
  // WriteSegments as one write.
  size_t WriteSegments(std::span<const has::Segment> segments) override;
  // As Write, for a block written alike to many players: the block and then the
  // prompt go to the writer's WriteShared as one write.
  size_t WriteShared(const has::SharedText& text) override;
  void Push() override;
  // The account as the first record of the player file (Account::Marshal), with the
  // CHAT channel setting as it is now.
  recordjar::Record MarshalAccount() const override;
  // Whether the player hears the CHAT channel; it starts as the account says.
  bool Chat() const override;
  // Switches the CHAT channel on or off; returns the previous setting.
  bool SetChat(bool on) override;

  using has::Vetoes::Check;
  // At the first JUNK among cmds: "<Name> does not want to be junked!"; at the first
  // PUTIN: "You can't put anything into <name>!", with the parent's name ("Someone"
  // without one) made definite. Other words are skipped; null when neither comes.
  has::VetoPtr Check(const has::ThingPtr& actor, has::Commands cmds) const override;

  // The prompt that ends every write: the magenta escape, the parent's health prompt
  // for the style (empty without Health), then ">" unless the style is StyleNone.
  std::string Prompt() const;
  // The current prompt style.
  has::PromptStyle Style() const;
  // The account data.
  const Account& AccountData() const noexcept { return account_; }

  // The same writer and prompt style, an empty account.
  has::AttributePtr Copy() const override;
  // "%p %[1]T".
  text::tree::Node* Dump(text::tree::Node* node) const override;
  // Drops the writer, then clears the parent.
  void Free() override;
  // Never written to a thing record: an empty name.
  std::pair<std::string, std::string> Marshal() const override;

 private:
  // The writer (null once the connection has gone, or after Free) and, when style is
  // given, the prompt style, read together under the lock.
  std::shared_ptr<has::Writer> LockWriter(has::PromptStyle* style = nullptr) const;
  // The prompt for style (see Prompt).
  std::string BuildPrompt(has::PromptStyle style) const;
  // Lays out data and then the prompt in a string the thread keeps, and hands it to
  // hand(writer, text); 0 without a writer. The string lasts for the call only.
  template <class Hand>
  size_t WithPrompt(std::string_view data, Hand hand);
  // Appends the prompt for style to out.
  void AppendPrompt(std::string& out, has::PromptStyle style) const;
  // The largest joining string a thread keeps between writes (see Write).
  static constexpr size_t kScratchKept = 4096;

  std::weak_ptr<has::Writer> writer_;         // Guarded by mu_; empty after Free.
  has::PromptStyle style_ = has::StyleBrief;  // Guarded by mu_.
  bool chat_;                                 // Guarded by mu_.
  const Account account_;
};

// A player writing to writer with the brief prompt and the given account. The writer
// is held weakly: the caller (the front end, through the client) keeps it alive.
std::unique_ptr<Player> NewPlayer(std::weak_ptr<has::Writer> writer, Account account = {});

}  // namespace veskar::attr
