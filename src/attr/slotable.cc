#include "attr/slotable.h"

#include <map>

#include "attr/body.h"
#include "attr/vetoes.h"
#include "recordjar/encode/encode.h"
#include "text/text.h"
#include "text/tree/tree.h"

namespace veskar::attr {

template <class Self, class Primary>
SlotKind<Self, Primary>::SlotKind(std::vector<std::string> slots)
    : slots_(std::make_shared<const std::vector<std::string>>(std::move(slots))) {}

template <class Self, class Primary>
has::AttributePtr SlotKind<Self, Primary>::Decode(std::string_view data) {
  return std::make_unique<Self>(DecodeSlots(data));
}

template <class Self, class Primary>
has::VetoPtr SlotKind<Self, Primary>::Check(const has::ThingPtr& actor, has::Commands cmds) const {
  for (const std::string& cmd : cmds) {
    if (cmd != "JUNK") continue;
    has::Thing* parent = this->Parent();
    has::ThingPtr item = parent ? parent->weak_from_this().lock() : nullptr;
    std::string usage = has::FindBody(actor).Usage(item);
    if (item == nullptr || usage.empty()) continue;
    return NewVeto("JUNK", "You connot junk " + has::FindName(item).TheName("something") +
                               " while " + usage + " it.");
  }
  return nullptr;
}

template <class Self, class Primary>
has::AttributePtr SlotKind<Self, Primary>::Copy() const {
  return std::make_unique<Self>(slots_);
}

template <class Self, class Primary>
text::tree::Node* SlotKind<Self, Primary>::Dump(text::tree::Node* node) const {
  std::string names;
  for (const std::string& s : *slots_) {
    if (!names.empty()) names += ", ";
    names += text::Quote(s);
  }
  return node->Append("{} - slots: {} [{}]", this->Header(), slots_->size(), names);
}

template <class Self, class Primary>
std::pair<std::string, std::string> SlotKind<Self, Primary>::Marshal() const {
  std::map<std::string, int> counts;
  for (const std::string& s : *slots_) ++counts[s];
  std::map<std::string, std::string> pairs;
  for (const auto& [name, n] : counts) pairs.emplace(name, std::to_string(n));
  return {std::string(Self::kField), recordjar::encode::PairList(pairs)};
}

template class SlotKind<Holdable, has::Holdable>;
template class SlotKind<Wearable, has::Wearable>;
template class SlotKind<Wieldable, has::Wieldable>;

std::unique_ptr<Holdable> NewHoldable(std::vector<std::string> slots) {
  return std::make_unique<Holdable>(std::move(slots));
}
std::unique_ptr<Wearable> NewWearable(std::vector<std::string> slots) {
  return std::make_unique<Wearable>(std::move(slots));
}
std::unique_ptr<Wieldable> NewWieldable(std::vector<std::string> slots) {
  return std::make_unique<Wieldable>(std::move(slots));
}

std::shared_ptr<has::Holdable> FindHoldable(const has::Thing* t) {
  has::Holdable& own = has::Find<has::Holdable>(t);
  if (own.Found() || t == nullptr || has::FindBody(t).Found()) {
    // Not owned: the thing's own holdable lives as long as the thing.
    return std::shared_ptr<has::Holdable>(std::shared_ptr<void>(), &own);
  }
  // Every ordinary item can be held in one hand. The holdable knows its item but the
  // item does not carry it.
  static const Holdable::SlotList kOneHand =
      std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"HAND"});
  auto one_hand = std::make_shared<Holdable>(kOneHand);
  one_hand->SetParent(const_cast<has::Thing*>(t));
  return one_hand;
}

}  // namespace veskar::attr
