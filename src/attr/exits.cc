#include "attr/exits.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "has/thing.h"
#include "recordjar/encode/encode.h"
#include "text/text.h"
#include "text/tree/tree.h"

namespace veskar::attr {
namespace {

constexpr std::string_view kNoExits = "You can see no immediate exits from here.";

// Absent inventories count as none.
has::Inventory* Present(has::Inventory* i) { return i != nullptr && i->Found() ? i : nullptr; }

std::vector<std::vector<has::Inventory*>> Rings(int moves, has::Inventory* from) {
  std::vector<std::vector<has::Inventory*>> rings(static_cast<size_t>(std::max(moves, 0)) + 1);
  from = Present(from);
  if (from == nullptr) return rings;
  rings[0].push_back(from);
  // A location reached twice within one ring (two ways into it) is listed once: the
  // command layer locks every location of a ring, and a BRL taken twice never frees.
  std::unordered_set<has::Inventory*> seen = {from};
  for (size_t m = 1; m < rings.size(); ++m) {
    for (has::Inventory* l : rings[m - 1]) {
      for (has::Inventory* d : has::FindExits(l->Parent()).Surrounding()) {
        if (seen.insert(d).second) rings[m].push_back(d);
      }
    }
  }
  return rings;
}

}  // namespace

std::unique_ptr<Exits> NewExits() { return std::make_unique<Exits>(); }

has::AttributePtr Exits::Decode(std::string_view) { return NewExits(); }

void Exits::Link(uint8_t direction, has::Inventory* to) {
  if (direction < kDirections) exits_[direction] = Present(to);
}

void Exits::Unlink(uint8_t direction) { Link(direction, nullptr); }

void Exits::AutoLink(uint8_t direction, has::Inventory* to) {
  if (direction >= kDirections) return;
  Link(direction, to);
  has::Inventory* here = Present(&has::FindInventory(Parent()));
  to = Present(to);
  if (here != nullptr && to != nullptr) {
    has::FindExits(to->Parent()).Link(attr::Return(direction), here);
  }
}

void Exits::AutoUnlink(uint8_t direction) {
  has::Inventory* to = LeadsTo(direction);
  Unlink(direction);
  has::Inventory* here = Present(&has::FindInventory(Parent()));
  if (to == nullptr || here == nullptr) return;
  has::Exits& back = has::FindExits(to->Parent());
  if (back.LeadsTo(attr::Return(direction)) == here) back.Unlink(attr::Return(direction));
}

has::Inventory* Exits::LeadsTo(uint8_t direction) const {
  return direction < kDirections ? exits_[direction] : nullptr;
}

std::vector<has::Inventory*> Exits::Surrounding() const {
  std::vector<has::Inventory*> out;
  for (has::Inventory* to : exits_) {
    if (to != nullptr) out.push_back(to);
  }
  return out;
}

std::string Exits::List() const {
  std::vector<std::string> names;
  for (uint8_t d = 0; d < kDirections; ++d) {
    if (exits_[d] != nullptr) names.push_back(attr::ToName(d));
  }
  if (names.empty()) return std::string(kNoExits);
  if (names.size() == 1) return "The only exit you can see from here is " + names[0] + ".";
  return "You can see exits " + text::List(names) + ".";
}

std::optional<uint8_t> Exits::NormalizeDirection(std::string_view name) const {
  return attr::NormalizeDirection(name);
}

std::string Exits::ToName(uint8_t direction) const { return attr::ToName(direction); }

std::vector<std::vector<has::Inventory*>> Exits::Within(int moves, has::Inventory* from) const {
  return Rings(moves, from);
}

has::AttributePtr Exits::Copy() const {
  auto copy = NewExits();
  copy->exits_ = exits_;
  return copy;
}

text::tree::Node* Exits::Dump(text::tree::Node* node) const {
  std::string links;
  for (uint8_t d = 0; d < kDirections; ++d) {
    if (exits_[d] == nullptr) continue;
    if (!links.empty()) links += ", ";
    links += fmt::format("{}: {} {}", attr::ToName(d), Address(exits_[d]),
                         text::Quote(has::FindName(exits_[d]->Parent()).Name("Somewhere")));
  }
  return node->Append("{} - {}", Header(), links);
}

void Exits::Free() {
  exits_.fill(nullptr);
  attr::Attribute::Free();
}

std::pair<std::string, std::string> Exits::Marshal() const {
  std::map<std::string, std::string> pairs;
  for (uint8_t d = 0; d < kDirections; ++d) {
    if (exits_[d] == nullptr) continue;
    has::Thing* where = exits_[d]->Parent();
    pairs[attr::ToName(d)] = where != nullptr ? where->UID() : std::string();
  }
  return {pairs.size() > 1 ? "exits" : "exit", recordjar::encode::PairList(pairs)};
}

std::optional<uint8_t> AbsentExits::NormalizeDirection(std::string_view name) const {
  return attr::NormalizeDirection(name);
}

std::string AbsentExits::ToName(uint8_t direction) const { return attr::ToName(direction); }

std::vector<std::vector<has::Inventory*>> AbsentExits::Within(int moves,
                                                              has::Inventory* from) const {
  return Rings(moves, from);
}

AbsentExits& TheAbsentExits() {
  static AbsentExits absent;
  return absent;
}

}  // namespace veskar::attr
