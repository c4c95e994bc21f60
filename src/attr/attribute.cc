/*
 * Guards the parent link: reading takes mu_ shared, changing it takes mu_ exclusively. The mutex
 * is not recursive, so derived classes must not hold it when calling these methods.
 */
#include "attr/attribute.h"

#include <mutex>

#include <fmt/format.h>

namespace veskar::attr {

std::string AddressOf(const void* p) { return fmt::format("{}", fmt::ptr(p)); }

has::Thing* Attribute::Parent() const {
  std::shared_lock lock(mu_);
  return parent_;
}

void Attribute::SetParent(has::Thing* t) {
  std::unique_lock lock(mu_);
  parent_ = t;
}

void Attribute::Free() {
  std::unique_lock lock(mu_);
  parent_ = nullptr;
}

std::string Attribute::Header() const { return Address(this) + " " + TypeName(); }

}  // namespace veskar::attr
