// The base set of operations every attribute offers, and the absent values: for each
// kind one shared, stateless object whose Found() is false and whose every operation
// is harmless and answers a neutral value, so callers need no null checks.
//
// Ownership: a thing owns its attributes (AttributePtr). An attribute's parent link is
// a plain pointer that never owns: the parent outlives every attribute attached to it.
//
// Thread safety: the absent values keep no state and may be used from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "has/kind.h"

namespace veskar::text::tree {
class Node;
}  // namespace veskar::text::tree

namespace veskar::has {

class Thing;
// Things are shared: an event or a connection may hold one past its Free.
using ThingPtr = std::shared_ptr<Thing>;

class Attribute;
// The owner of an attribute. A null AttributePtr is "none": what Copy of an absent
// value and an Unmarshal that builds nothing give; Thing::Add ignores it.
using AttributePtr = std::unique_ptr<Attribute>;

// Turns an attribute into a record field and a field value into an attribute.
class Marshaler {
 public:
  // The field name and its encoded value; an empty name when the kind is never saved.
  virtual std::pair<std::string, std::string> Marshal() const = 0;
  // A new attribute built from a field value; the receiver is ignored. May give none.
  virtual AttributePtr Unmarshal(std::string_view data) const = 0;

 protected:
  ~Marshaler() = default;
};

// The base set of every attribute kind. Kind interfaces derive from it virtually, so a
// class offering several kinds has one Attribute.
class Attribute : public Marshaler {
 public:
  virtual ~Attribute() = default;

  // A new attribute of the same kind with the same settings and no parent; none for
  // the absent value.
  virtual AttributePtr Copy() const = 0;
  // Appends this attribute's line ("0x... *attr.Kind ...") to node and returns the
  // node of that line.
  virtual text::tree::Node* Dump(text::tree::Node* node) const = 0;
  // True for a present attribute, false for an absent value.
  virtual bool Found() const noexcept = 0;
  // Releases what the attribute holds and clears its parent; nothing when absent.
  virtual void Free() = 0;
  // True when a offers this attribute's kind. Ignores the receiver's state, so it
  // works on the absent value.
  virtual bool Is(const Attribute& a) const noexcept = 0;
  // The thing this attribute is attached to, or null.
  virtual Thing* Parent() const = 0;
  // Attaches the attribute to t (null detaches it). Called by Thing::Add and Remove.
  virtual void SetParent(Thing* t) = 0;

  // The kinds this attribute offers (none for an absent value).
  virtual KindSet Kinds() const noexcept = 0;
  // This attribute seen as the interface of kind k (a pointer to that interface,
  // as void*), or null when it does not offer k.
  virtual void* As(Kind k) noexcept = 0;
  // This attribute as interface I, or null.
  template <class I>
  I* As() noexcept {
    return static_cast<I*>(As(I::kKind));
  }
  // Whether this attribute offers kind k.
  bool Offers(Kind k) const noexcept { return (Kinds() & KindBit(k)) != 0; }
};

// The absent value of kind interface I. Each interface has a default (has/absent.h);
// the attribute package may install a richer one at start-up with SetAbsent.
template <class I>
I& Absent() noexcept;

namespace internal {
// Specialised in has/absent.h: `type` is the default absent class of I.
template <class I>
struct AbsentOf;
// An absent value installed at start-up in place of the default, or null.
template <class I>
inline I* absent_override = nullptr;
}  // namespace internal

template <class I>
I& Absent() noexcept {
  if (I* p = internal::absent_override<I>) return *p;
  static typename internal::AbsentOf<I>::type absent;
  return absent;
}

// Replaces the absent value of I (for example with one whose pure helpers work as for
// a present attribute). Start-up only, before any other task exists; the object must
// live for the rest of the process.
template <class I>
void SetAbsent(I& absent) noexcept {
  internal::absent_override<I> = &absent;
}

}  // namespace veskar::has
