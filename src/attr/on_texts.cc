#include "attr/on_texts.h"

#include "config/config.h"
#include "recordjar/decode/decode.h"
#include "recordjar/encode/encode.h"
#include "text/text.h"
#include "text/tree/tree.h"

namespace veskar::attr {

// --- OnAction ---

OnAction::OnAction(std::vector<std::string> actions) : actions_(std::move(actions)) {}

std::unique_ptr<OnAction> NewOnAction(std::vector<std::string> actions) {
  return std::make_unique<OnAction>(std::move(actions));
}

has::AttributePtr OnAction::Decode(std::string_view data) {
  return NewOnAction(recordjar::decode::StringList(data));
}

std::string OnAction::ActionText() const {
  if (actions_.empty()) return {};
  return actions_[static_cast<size_t>(config::RandomInt(static_cast<int64_t>(actions_.size())))];
}

has::AttributePtr OnAction::Copy() const { return NewOnAction(actions_); }

text::tree::Node* OnAction::Dump(text::tree::Node* node) const {
  text::tree::Node* line = node->Append("{} - actions {}:", Header(), actions_.size());
  text::tree::Node* branch = line->Branch();
  for (size_t i = 0; i < actions_.size(); ++i) {
    branch->Append("#{}: {}", i, text::Quote(actions_[i]));
  }
  return line;
}

std::pair<std::string, std::string> OnAction::Marshal() const {
  return {"onaction", recordjar::encode::StringList(actions_)};
}

// --- OnCleanup, OnReset ---

std::unique_ptr<OnCleanup> NewOnCleanup(std::string text) {
  return std::make_unique<OnCleanup>(std::move(text));
}

std::unique_ptr<OnReset> NewOnReset(std::string text) {
  return std::make_unique<OnReset>(std::move(text));
}

}  // namespace veskar::attr
