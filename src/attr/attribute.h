// The base every attribute class builds on: the parent link with its lock, and
// Implements, through which a class names once every kind it offers.
//
// Declaring a kind (see docs/world-model.md):
//
//   class Door final : public Implements<Door, has::Door, has::Description, has::Vetoes> {
//    public:
//     static has::AttributePtr Decode(std::string_view data);  // the record field
//     ...every operation of the three interfaces, plus Copy, Dump, Marshal...
//   };
//
// The first interface named is the class's own kind: Is(a) tests it and the dumps
// print "*attr.<Kind>". Free overrides call attr::Attribute::Free() last.
//
// Thread safety: the lock guards only the parent link (and what a kind documents it
// also guards, as Locate does for its place); everything else is guarded by the
// inventory locks the caller holds.
#pragma once

#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>

#include "has/attribute.h"
#include "has/kind.h"

namespace veskar::attr {

// The address p as the dumps print it: "0x" and lower-case hex digits, "0x0" for null.
std::string AddressOf(const void* p);

// The address of an object as the dumps print it ("0x" and lower-case hex digits,
// "0x0" for null): the address of the whole object, whichever interface p views.
template <class T>
std::string Address(const T* p) {
  const void* v = nullptr;
  if (p != nullptr) {
    if constexpr (std::is_polymorphic_v<T>) {
      v = dynamic_cast<const void*>(p);
    } else {
      v = p;
    }
  }
  return AddressOf(v);
}

class Attribute : public virtual has::Attribute {
 public:
  // The parent, read under the lock.
  has::Thing* Parent() const override;
  // Sets the parent under the lock.
  void SetParent(has::Thing* t) override;
  // Clears the parent. Kinds that hold more call this last.
  void Free() override;

  // The type name the dumps print, "*attr.<Kind>".
  virtual std::string TypeName() const = 0;
  // The start of every dump line: the address and the type name ("%p %[1]T").
  std::string Header() const;

 protected:
  // Guards parent_; a kind may use it for fields of its own and says so.
  mutable std::shared_mutex mu_;

 private:
  has::Thing* parent_ = nullptr;  // never owns
};

// The base of an attribute class Self offering the kinds Primary and Others...
// Self provides `static has::AttributePtr Decode(std::string_view data)`, the
// operations of its interfaces, and Copy, Dump, Marshal.
template <class Self, class Primary, class... Others>
class Implements : public Attribute, public Primary, public Others... {
 public:
  // Every kind the class offers.
  static constexpr has::KindSet kKinds =
      (has::KindBit(Primary::kKind) | ... | has::KindBit(Others::kKind));

  bool Found() const noexcept final { return true; }
  bool Is(const has::Attribute& a) const noexcept final { return a.Offers(Primary::kKind); }
  has::KindSet Kinds() const noexcept final { return kKinds; }
  void* As(has::Kind k) noexcept final {
    Self* self = static_cast<Self*>(this);
    void* found = Pick<Primary>(self, k);
    ((found = found ? found : Pick<Others>(self, k)), ...);
    return found;
  }
  has::AttributePtr Unmarshal(std::string_view data) const final { return Self::Decode(data); }
  std::string TypeName() const override {
    return std::string("*attr.") + std::string(has::KindName(Primary::kKind));
  }

 private:
  template <class I>
  static void* Pick(Self* self, has::Kind k) noexcept {
    return k == I::kKind ? static_cast<void*>(static_cast<I*>(self)) : nullptr;
  }
};

}  // namespace veskar::attr
