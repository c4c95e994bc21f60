// The kinds that say what a thing is called and how it reads: its name, aliases,
// gender, description and writing, the narrative marker, and the texts shown when it
// acts, is cleaned up or is reset.
//
// Names: a C++ class cannot have a member function named like itself, so a kind
// whose main operation carries the kind's name is declared as <Kind>Attr and given
// its kind's name by an alias: has::Name is has::NameAttr, and
// FindName(t).Name("Someone") reads as it should.
//
// Thread safety: as each kind's implementation says; in general attribute state is
// guarded by the inventory locks the caller holds (BRL).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "has/attribute.h"
#include "has/kind.h"

namespace veskar::has {

class Alias : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kAlias;
  // Every alias, the thing's own UID alias ("#UID-7") included, sorted.
  virtual std::vector<std::string> Aliases() const = 0;
  // Whether alias (exact, upper case) is an alias.
  virtual bool HasAlias(std::string_view alias) const = 0;
  // Whether qualifier applies to every alias.
  virtual bool HasQualifier(std::string_view qualifier) const = 0;
  // Whether qualifier is bound to alias ("RED:BALL").
  virtual bool HasQualifierForAlias(std::string_view alias, std::string_view qualifier) const = 0;
  // Every qualifier, bound ones as "RED:BALL", sorted.
  virtual std::vector<std::string> Qualifiers() const = 0;
};

// The description capability, offered by Description, Door and Writing.
class DescriptionAttr : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kDescription;
  // A text describing the thing. EXAMINE and LOOK show every one the thing offers
  // (FindAllDescription), in order.
  virtual std::string Description() const = 0;
};
using Description = DescriptionAttr;

class GenderAttr : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kGender;
  // "It", "Male" or "Female".
  virtual std::string Gender() const = 0;
};
using Gender = GenderAttr;

class NameAttr : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kName;
  // The name, or preset when absent or empty.
  virtual std::string Name(std::string_view preset) const = 0;
  // The name with a leading indefinite article made definite.
  virtual std::string TheName(std::string_view preset) const = 0;
};
using Name = NameAttr;

class Narrative : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kNarrative;
  // A marker with no effect.
  virtual void ImplementsNarrative() const = 0;
};

class OnAction : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kOnAction;
  // One of the thing's action texts, chosen at random; empty when there are none.
  virtual std::string ActionText() const = 0;
};

class OnCleanup : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kOnCleanup;
  // What is seen when the thing is cleaned up; may be empty.
  virtual std::string CleanupText() const = 0;
};

class OnReset : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kOnReset;
  // What is seen when the thing is reset; may be empty.
  virtual std::string ResetText() const = 0;
};

class WritingAttr : public virtual Attribute {
 public:
  static constexpr Kind kKind = Kind::kWriting;
  // The text written on the thing (what READ shows).
  virtual std::string Writing() const = 0;
};
using Writing = WritingAttr;

}  // namespace veskar::has
