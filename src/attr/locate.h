// Locate: where a thing is now, and where a resettable thing returns to.
//
// Thread safety: the attribute's lock (mu_) guards where_ and origin_ as well as the
// parent, because any task may ask where a thing is, even before it holds a lock.
// Both links are plain pointers that never own.
#pragma once

#include <atomic>
#include <memory>
#include <string_view>
#include <utility>

#include "attr/attribute.h"
#include "has/places.h"

namespace veskar::attr {

class Locate final : public Implements<Locate, has::Locate> {
 public:
  // A place at where (null for nowhere), with no origin.
  explicit Locate(has::Inventory* where);

  // A LOCATE field is accepted and builds nothing: places are never stored.
  static has::AttributePtr Decode(std::string_view data);

  has::Inventory* Origin() const override;
  void SetOrigin(has::Inventory* i) override;
  void SetWhere(has::Inventory* i) override;
  has::Inventory* Where() const override;

  // The same where and origin.
  has::AttributePtr Copy() const override;
  // "... - origin: 0x... \"name\", where: 0x... \"name\"".
  text::tree::Node* Dump(text::tree::Node* node) const override;
  // Clears the parent, where and origin.
  void Free() override;
  // Never written: an empty name.
  std::pair<std::string, std::string> Marshal() const override;

 private:
  has::Inventory* where_;             // guarded by mu_
  has::Inventory* origin_ = nullptr;  // guarded by mu_
  // The origin's Alive flag (none for an inventory of another kind); guarded by mu_.
  std::shared_ptr<const std::atomic<bool>> origin_alive_;
  // The origin's claim token while this thing is unique (not a spawned copy), so the
  // origin can tell that something belonging in it is out in the world; guarded by mu_.
  std::shared_ptr<const void> origin_claim_;
};

std::unique_ptr<Locate> NewLocate(has::Inventory* where);

}  // namespace veskar::attr
