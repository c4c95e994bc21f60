// OnAction, OnCleanup, OnReset: the texts of a thing's timed behaviour. OnAction holds
// the commands a mobile may act out, one chosen at random each time; OnCleanup and
// OnReset hold what observers see when the thing vanishes or comes back.
//
// Thread safety: the texts are fixed when the attribute is made. ActionText draws
// from the shared generator, which is safe from any task.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "attr/attribute.h"
#include "attr/text_attr.h"
#include "has/identity.h"
#include "recordjar/encode/encode.h"

namespace veskar::attr {

class OnAction final : public Implements<OnAction, has::OnAction> {
 public:
  explicit OnAction(std::vector<std::string> actions);

  // ONACTION: a string list, one entry per action command.
  static has::AttributePtr Decode(std::string_view data);

  // One of the actions, chosen uniformly at random; empty when there are none.
  std::string ActionText() const override;

  // The same list.
  has::AttributePtr Copy() const override;
  // "... - actions 2:" and a branch with one line "#0: \"SAY hello\"" per action.
  text::tree::Node* Dump(text::tree::Node* node) const override;
  // ("onaction", the actions as a string list).
  std::pair<std::string, std::string> Marshal() const override;

 private:
  const std::vector<std::string> actions_;
};

std::unique_ptr<OnAction> NewOnAction(std::vector<std::string> actions);

// ONCLEANUP: the value trimmed; saved as "oncleanup", the text trimmed. Dumped
// "... - \"The ball rolls away.\"".
class OnCleanup final
    : public TextAttr<OnCleanup, "oncleanup", &recordjar::encode::String, has::OnCleanup> {
 public:
  using TextAttr::TextAttr;

  std::string CleanupText() const override { return Text(); }
};

std::unique_ptr<OnCleanup> NewOnCleanup(std::string text);

// ONRESET: the value trimmed; saved as "onreset", the text trimmed. Dumped
// "... - \"A ball appears.\"".
class OnReset final
    : public TextAttr<OnReset, "onreset", &recordjar::encode::String, has::OnReset> {
 public:
  using TextAttr::TextAttr;

  std::string ResetText() const override { return Text(); }
};

std::unique_ptr<OnReset> NewOnReset(std::string text);

}  // namespace veskar::attr
