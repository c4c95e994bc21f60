// Kindle and Kindled: a world that changes for a while. A thing with Kindle (the
// starglass shard) kindles the world when a command it names is refused by it (HIT
// near the shard): the player gets the command's message and every player in the
// game hears one line. While the world is kindled, every thing with Kindled adds its
// text to its description, and the commands that kindled it get the resting message
// instead. The world rests again when the kindling thing is reset (the shard back in
// its hollow).
//
// Thread safety: whether the world is kindled is one atomic flag, so any task may read
// or change it; the texts are fixed when the attributes are made.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "attr/attribute.h"
#include "attr/text_attr.h"
#include "has/hooks.h"
#include "has/identity.h"
#include "has/vetoes.h"
#include "recordjar/encode/encode.h"

namespace veskar::attr {

// Whether the world is kindled now.
bool WorldKindled();
// Kindles the world (true) or lets it rest (false); returns the previous state.
bool KindleWorld(bool kindled);

class Kindle final : public Implements<Kindle, has::Vetoes, has::ResetHook> {
 public:
  // messages: command word (upper case) to its message; rest: the message while the
  // world is kindled; heard: the line every player hears.
  Kindle(std::map<std::string, std::string, std::less<>> messages, std::string rest,
         std::string heard);

  // KINDLE: a keyed string list: REST → the resting message, HEARD → the line every
  // player hears, and each other key a command (upper-cased) → its message. Entries
  // with an empty key or message are dropped.
  static has::AttributePtr Decode(std::string_view data);

  using has::Vetoes::Check;
  // For the first of cmds that kindles: with the world at rest, kindles it, queues
  // "$KINDLED" for the thing (which tells every player the heard line) and gives the
  // command's message; with the world kindled, the resting message (the command's own
  // when there is none). Null when no command kindles.
  has::VetoPtr Check(const has::ThingPtr& actor, has::Commands cmds) const override;
  // The thing is back where it belongs: the world rests.
  void RunResetHook() override;

  // The line every player hears when the world is kindled.
  const std::string& Heard() const noexcept { return heard_; }

  has::AttributePtr Copy() const override;
  // "... - kindles: 1, kindled: false" and a branch with one line per entry.
  text::tree::Node* Dump(text::tree::Node* node) const override;
  // ("kindle", the keyed string list).
  std::pair<std::string, std::string> Marshal() const override;

 private:
  const std::map<std::string, std::string, std::less<>> messages_;
  const std::string rest_;
  const std::string heard_;
};

std::unique_ptr<Kindle> NewKindle(std::map<std::string, std::string, std::less<>> messages,
                                  std::string rest, std::string heard);

// The text a thing adds to its description while the world is kindled. It offers the
// description capability, so it follows the thing's own description.
// KINDLED: the value trimmed; saved as "kindled", the text trimmed.
class Kindled final
    : public TextAttr<Kindled, "kindled", &recordjar::encode::String, has::Description> {
 public:
  using TextAttr::TextAttr;

  // The text while the world is kindled, empty otherwise.
  std::string Description() const override;

  // "... - \"The bell hums.\", kindled: false".
  text::tree::Node* Dump(text::tree::Node* node) const override;
};

std::unique_ptr<Kindled> NewKindled(std::string text);

}  // namespace veskar::attr
