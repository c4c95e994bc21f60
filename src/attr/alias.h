// Alias: the words players may use to name a thing (BALL), and the qualifiers they may
// put before them (RED BALL). A qualifier applies to every alias (RED) or to one alias
// only (RED:BALL). The thing's UID is always one of its aliases.
//
// Thread safety: the sets are guarded by the inventory locks the caller holds.
// SetParent runs under the new parent's lock and reads only its UID, which takes none.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "attr/attribute.h"
#include "has/identity.h"

namespace veskar::attr {

class Alias final : public Implements<Alias, has::Alias> {
 public:
  // Builds both sets from the words, each read as NewAlias describes.
  explicit Alias(const std::vector<std::string>& words);

  // ALIAS or ALIASES: a keyword list of words for NewAlias.
  static has::AttributePtr Decode(std::string_view data);

  // Every alias, the UID alias included, in sorted order.
  std::vector<std::string> Aliases() const override;
  bool HasAlias(std::string_view alias) const override;
  bool HasQualifier(std::string_view qualifier) const override;
  bool HasQualifierForAlias(std::string_view alias, std::string_view qualifier) const override;
  std::vector<std::string> Qualifiers() const override;

  // Drops every alias that begins with "#UID-" and adds the UID of t, if t has one,
  // so a thing can always be named by its own UID and never by another's. Then
  // attaches the attribute to t.
  void SetParent(has::Thing* t) override;

  // The same aliases and qualifiers (its UID alias is replaced when it is attached).
  has::AttributePtr Copy() const override;
  // "... - aliases: 2 [\"#UID-7\", \"BALL\"], qualifiers: 1 [\"RED\"]".
  text::tree::Node* Dump(text::tree::Node* node) const override;
  // A keyword list of every qualifier with a "+" before it and every alias except the
  // parent's UID, named "aliases" for more than one entry, else "alias".
  std::pair<std::string, std::string> Marshal() const override;

 private:
  // Sorted sets, so that dumps and saved files do not change from run to run.
  using Words = std::set<std::string, std::less<>>;
  Words aliases_;
  Words qualifiers_;
};

// An Alias from words. Each word is upper-cased; an empty word and "+" alone are
// skipped; "+RED" makes RED a qualifier of every alias; "+RED:BALL" makes RED:BALL a
// qualifier (RED for the alias BALL only) and BALL an alias; any other word, "RED:BALL"
// without the plus included, is an alias as it stands.
std::unique_ptr<Alias> NewAlias(const std::vector<std::string>& words);

}  // namespace veskar::attr
