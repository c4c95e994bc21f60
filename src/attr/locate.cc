/*
 * Keeps two non-owning links to inventories, the current place and the place to return to, behind
 * one lock. Absent inventories become null on the way in, so readers test only for null. The
 * origin is stored with a liveness flag that Origin checks on each read; where_ has none and is
 * returned as last set.
 */
#include "attr/locate.h"

#include <mutex>

#include "attr/inventory.h"
#include "has/thing.h"
#include "text/text.h"
#include "text/tree/tree.h"

namespace veskar::attr {
namespace {

// Absent inventories count as none.
has::Inventory* Present(has::Inventory* i) { return i != nullptr && i->Found() ? i : nullptr; }

// The name the dump shows for a place.
std::string PlaceName(has::Inventory* i) {
  if (Present(i) == nullptr) return "Nowhere";
  // The name comes from the thing that holds the inventory, through its parent link.
  return has::FindName(i->Parent()).Name("no name!");
}

}  // namespace

Locate::Locate(has::Inventory* where) : where_(Present(where)) {}

std::unique_ptr<Locate> NewLocate(has::Inventory* where) { return std::make_unique<Locate>(where); }

has::AttributePtr Locate::Decode(std::string_view) { return nullptr; }

has::Inventory* Locate::Origin() const {
  std::shared_lock lock(mu_);
  // An origin that has been freed is no place to go back to: none.
  if (origin_alive_ != nullptr && !origin_alive_->load(std::memory_order_acquire)) return nullptr;
  return origin_;
}

void Locate::SetOrigin(has::Inventory* i) {
  // Asked before taking mu_: the reset is another attribute of the same thing.
  const bool unique = !has::FindReset(Parent()).IsSpawned();
  std::unique_lock lock(mu_);
  origin_ = Present(i);
  // For another kind of inventory the cast gives null, so flag and token stay empty and Origin
  // returns the pointer unchecked.
  auto* inv = dynamic_cast<Inventory*>(origin_);
  origin_alive_ = inv != nullptr ? inv->Alive() : nullptr;
  origin_claim_ = inv != nullptr && unique ? inv->Claim() : nullptr;
}

void Locate::SetWhere(has::Inventory* i) {
  std::unique_lock lock(mu_);
  where_ = Present(i);
}

has::Inventory* Locate::Where() const {
  std::shared_lock lock(mu_);
  return where_;
}

has::AttributePtr Locate::Copy() const {
  std::shared_lock lock(mu_);
  auto copy = std::make_unique<Locate>(where_);
  // The constructor sets no origin, so pointer, flag and token are carried over together; without
  // the flag the copy could not tell that its origin was freed.
  copy->origin_ = origin_;
  copy->origin_alive_ = origin_alive_;
  copy->origin_claim_ = origin_claim_;
  return copy;
}

text::tree::Node* Locate::Dump(text::tree::Node* node) const {
  has::Inventory* origin = Origin();
  has::Inventory* where = Where();
  return node->Append("{} - origin: {} {}, where: {} {}", Header(), Address(origin),
                      text::Quote(PlaceName(origin)), Address(where),
                      text::Quote(PlaceName(where)));
}

void Locate::Free() {
  {
    // This scope ends before the base call because mu_ guards the parent too.
    std::unique_lock lock(mu_);
    where_ = nullptr;
    origin_ = nullptr;
    origin_alive_ = nullptr;
    origin_claim_ = nullptr;
  }
  attr::Attribute::Free();
}

std::pair<std::string, std::string> Locate::Marshal() const { return {}; }

}  // namespace veskar::attr
