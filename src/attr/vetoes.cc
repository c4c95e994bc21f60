#include "attr/vetoes.h"

#include <optional>

#include "attr/directions.h"
#include "recordjar/decode/decode.h"
#include "recordjar/encode/encode.h"
#include "text/text.h"
#include "text/tree/tree.h"

namespace veskar::attr {

// --- Veto ---

Veto::Veto(std::string_view cmd, std::string msg)
    : cmd_(text::ToUpper(cmd)), msg_(std::move(msg)) {}

has::VetoPtr NewVeto(std::string_view cmd, std::string msg) {
  return std::make_shared<const Veto>(cmd, std::move(msg));
}

bool MovesThrough(has::Commands cmds, uint8_t direction) {
  if (cmds.empty()) return false;
  std::optional<uint8_t> d = NormalizeDirection(cmds[0]);
  return d && *d == direction;
}

has::VetoPtr BlockedExit(std::string_view cmd, uint8_t direction, std::string_view what) {
  return NewVeto(text::ToUpper(cmd), "You cannot go " + ToName(direction) + ", " +
                                         std::string(what) + " is blocking your way.");
}

std::string Veto::Command() const { return cmd_; }

std::string Veto::Message() const { return msg_; }

text::tree::Node* Veto::Dump(text::tree::Node* node) const {
  return node->Append("{} *attr.Veto - cmd: {}, msg: {}", Address(this), text::Quote(cmd_),
                      text::Quote(msg_));
}

// --- Vetoes ---

Vetoes::Vetoes(const std::vector<has::VetoPtr>& vetoes) {
  for (const has::VetoPtr& v : vetoes) {
    if (v != nullptr) vetoes_.insert_or_assign(v->Command(), v);
  }
}

std::unique_ptr<Vetoes> NewVetoes(const std::vector<has::VetoPtr>& vetoes) {
  return std::make_unique<Vetoes>(vetoes);
}

has::AttributePtr Vetoes::Decode(std::string_view data) {
  std::vector<has::VetoPtr> vetoes;
  for (auto& [cmd, msg] : recordjar::decode::KeyedStringList(data)) {
    if (!cmd.empty() && !msg.empty()) vetoes.push_back(NewVeto(cmd, msg));
  }
  return NewVetoes(vetoes);
}

has::VetoPtr Vetoes::Check(const has::ThingPtr&, has::Commands cmds) const {
  for (const std::string& cmd : cmds) {
    if (auto it = vetoes_.find(cmd); it != vetoes_.end()) return it->second;
  }
  return nullptr;
}

has::AttributePtr Vetoes::Copy() const {
  std::vector<has::VetoPtr> copies;
  copies.reserve(vetoes_.size());
  for (const auto& [cmd, v] : vetoes_) copies.push_back(NewVeto(cmd, v->Message()));
  return NewVetoes(copies);
}

text::tree::Node* Vetoes::Dump(text::tree::Node* node) const {
  text::tree::Node* line = node->Append("{} - vetoes: {}", Header(), vetoes_.size());
  text::tree::Node* branch = line->Branch();
  for (const auto& [cmd, v] : vetoes_) v->Dump(branch);
  return line;
}

void Vetoes::Free() {
  vetoes_.clear();
  attr::Attribute::Free();
}

std::pair<std::string, std::string> Vetoes::Marshal() const {
  std::map<std::string, std::string> pairs;
  for (const auto& [cmd, v] : vetoes_) pairs.emplace(cmd, v->Message());
  return {vetoes_.size() > 1 ? "vetoes" : "veto", recordjar::encode::KeyedStringList(pairs)};
}

std::vector<has::Vetoes*> FindAllVetoes(const has::Thing* t) {
  if (t == nullptr) return {};
  return t->FindAttrs<has::Vetoes>();
}

}  // namespace veskar::attr
