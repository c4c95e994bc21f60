/*
 * Puts items a thing carries into use on its body when its load or reset hook runs. UseKind holds
 * the common steps: Decode reads a list of refs, PutIntoUse looks each one up in the owner's
 * inventory, and Self supplies the check and the body call through Usable and Put. Marshal goes
 * the other way and asks the body what is in use now.
 */
#include "attr/usage.h"

#include "attr/slotable.h"
#include "log/log.h"
#include "recordjar/decode/decode.h"
#include "recordjar/encode/encode.h"
#include "text/text.h"
#include "text/tree/tree.h"

namespace veskar::attr {

// The list is const behind a shared_ptr so that copies can share it.
template <class Self, class Primary>
UseKind<Self, Primary>::UseKind(std::vector<std::string> refs)
    : refs_(std::make_shared<const std::vector<std::string>>(std::move(refs))) {}

template <class Self, class Primary>
has::AttributePtr UseKind<Self, Primary>::Decode(std::string_view data) {
  return std::make_unique<Self>(recordjar::decode::KeywordList(data));
}

template <class Self, class Primary>
void UseKind<Self, Primary>::PutIntoUse(bool loud) {
  has::Thing* owner = this->Parent();
  if (owner == nullptr) return;
  has::Body& body = has::FindBody(owner);
  has::Inventory& inv = has::FindInventory(owner);
  std::string name, ref;
  // Built only for a loud run, as only the log lines use them.
  if (loud) {
    name = text::Quote(has::FindName(owner).Name("Something"));
    ref = text::Quote(owner->Ref());
  }
  if (!body.Found()) {
    if (loud) VLOG("  {}, ref: {} - body not found, cannot {} items", name, ref, Self::kVerb);
    return;
  }
  // A quiet run ends here without an inventory; a loud one goes on so that each ref it cannot find
  // is logged.
  if (!loud && !inv.Found()) return;
  for (const std::string& r : *refs_) {
    has::ThingPtr item = inv.SearchByRef(r);
    if (item == nullptr) {
      if (loud) {
        VLOG("  {}, ref: {}, {} item not found in inventory, ref: {}", name, ref, Self::kAdjective,
             text::Quote(r));
      }
      continue;
    }
    // Must come before Put, which passes the looked-up attribute to the body without checking it
    // again.
    if (!Self::Usable(item)) {
      if (loud) {
        VLOG("  {}, ref: {} - {}, not a {} item, ref: {}", name, ref,
             text::Quote(has::FindName(item).Name("Something")), Self::kAdjective, text::Quote(r));
      }
      continue;
    }
    // Already in use (named twice, or still in use from before a reset): putting it
    // into use again would make it take a second set of slots.
    if (body.Using(item)) continue;
    Self::Put(body, item);
  }
}

template <class Self, class Primary>
void UseKind<Self, Primary>::RunLoadHook() {
  PutIntoUse(true);
}

template <class Self, class Primary>
void UseKind<Self, Primary>::RunResetHook() {
  PutIntoUse(false);
}

// The copy gets the same list of refs, not the items in use; its own hooks look the refs up in its
// own owner's inventory.
template <class Self, class Primary>
has::AttributePtr UseKind<Self, Primary>::Copy() const {
  return std::make_unique<Self>(refs_);
}

template <class Self, class Primary>
text::tree::Node* UseKind<Self, Primary>::Dump(text::tree::Node* node) const {
  std::string refs;
  for (const std::string& r : *refs_) {
    if (!refs.empty()) refs += ' ';
    refs += text::Quote(r);
  }
  return node->Append("{} - [{}]", this->Header(), refs);
}

// Writes the UIDs of the items in use rather than refs_, so the record follows the body's state at
// the time of saving.
template <class Self, class Primary>
std::pair<std::string, std::string> UseKind<Self, Primary>::Marshal() const {
  std::vector<std::string> uids;
  for (const has::ThingPtr& t : Self::InUse(has::FindBody(this->Parent()))) {
    uids.push_back(t->UID());
  }
  return {std::string(Self::kField), recordjar::encode::KeywordList(uids)};
}

// The member definitions live in this file, so a new kind needs its own line here or code that
// uses it fails to link.
template class UseKind<Holding, has::Holding>;
template class UseKind<Wearing, has::Wearing>;
template class UseKind<Wielding, has::Wielding>;

bool Holding::Usable(const has::ThingPtr& item) { return FindHoldable(item)->Found(); }
void Holding::Put(has::Body& body, const has::ThingPtr& item) { body.Hold(*FindHoldable(item)); }

bool Wearing::Usable(const has::ThingPtr& item) { return has::FindWearable(item).Found(); }
void Wearing::Put(has::Body& body, const has::ThingPtr& item) {
  body.Wear(has::FindWearable(item));
}

bool Wielding::Usable(const has::ThingPtr& item) { return has::FindWieldable(item).Found(); }
void Wielding::Put(has::Body& body, const has::ThingPtr& item) {
  body.Wield(has::FindWieldable(item));
}

// Taking refs by value and moving it on spares copying the strings when the caller passes a
// temporary.
std::unique_ptr<Holding> NewHolding(std::vector<std::string> refs) {
  return std::make_unique<Holding>(std::move(refs));
}
std::unique_ptr<Wearing> NewWearing(std::vector<std::string> refs) {
  return std::make_unique<Wearing>(std::move(refs));
}
std::unique_ptr<Wielding> NewWielding(std::vector<std::string> refs) {
  return std::make_unique<Wielding>(std::move(refs));
}

}  // namespace veskar::attr
