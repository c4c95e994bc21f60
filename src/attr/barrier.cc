/*
 * Refuses a move through one exit depending on the aliases of the actor. The names to allow and
 * deny come from a record through Decode or straight from code, and the constructor upper-cases
 * them for the exact lookups in Check. Marshal writes the same three pairs that Decode reads.
 */
#include "attr/barrier.h"

#include <map>

#include "attr/directions.h"
#include "attr/vetoes.h"
#include "has/thing.h"
#include "log/log.h"
#include "recordjar/decode/decode.h"
#include "recordjar/encode/encode.h"
#include "text/text.h"
#include "text/tree/tree.h"

namespace veskar::attr {
namespace {

// The items of a comma-separated keyword, empty ones dropped.
std::vector<std::string> SplitCommas(std::string_view s) {
  // "PLAYER,,BOB" gives PLAYER, skips the empty item between the commas, then takes BOB and stops
  // because no comma follows. After a trailing comma nothing is left and the loop ends by itself.
  std::vector<std::string> out;
  while (!s.empty()) {
    size_t comma = s.find(',');
    std::string_view item = s.substr(0, comma);
    if (!item.empty()) out.emplace_back(item);
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return out;
}

std::string JoinCommas(const std::set<std::string, std::less<>>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ',';
    out += w;
  }
  return out;
}

// "2 [\"A\", \"B\"]".
std::string Members(const std::set<std::string, std::less<>>& words) {
  std::string list;
  for (const auto& w : words) {
    if (!list.empty()) list += ", ";
    list += text::Quote(w);
  }
  return fmt::format("{} [{}]", words.size(), list);
}

}  // namespace

Barrier::Barrier(uint8_t direction, const std::vector<std::string>& allow,
                 const std::vector<std::string>& deny)
    : direction_(direction) {
  for (const auto& a : allow) allow_.insert(text::ToUpper(a));
  for (const auto& d : deny) deny_.insert(text::ToUpper(d));
}

std::unique_ptr<Barrier> NewBarrier(uint8_t direction, const std::vector<std::string>& allow,
                                    const std::vector<std::string>& deny) {
  return std::make_unique<Barrier>(direction, allow, deny);
}

has::AttributePtr Barrier::Decode(std::string_view data) {
  // A record without EXIT keeps 0, which is north, the same result as an unknown direction word.
  uint8_t direction = 0;
  std::vector<std::string> allow, deny;
  // The pair list arrives with its keys in upper case, so "exit→east" matches EXIT here although
  // Marshal writes the key in lower case.
  for (const auto& [key, value] : recordjar::decode::PairList(data)) {
    if (key == "EXIT") {
      direction = DirectionOrNorth(value);
    } else if (key == "ALLOW") {
      allow = SplitCommas(recordjar::decode::Keyword(value));
    } else if (key == "DENY") {
      deny = SplitCommas(recordjar::decode::Keyword(value));
    } else {
      VLOG("Barrier.unmarshal unknown attribute: {}: {}", text::Quote(key), text::Quote(value));
    }
  }
  return NewBarrier(direction, allow, deny);
}

std::vector<std::string> Barrier::Allowed() const { return {allow_.begin(), allow_.end()}; }

std::vector<std::string> Barrier::Denied() const { return {deny_.begin(), deny_.end()}; }

has::VetoPtr Barrier::Check(const has::ThingPtr& actor, has::Commands cmds) const {
  // Other directions, other commands and an empty command list all leave here, so cmds[0] exists
  // when the refusal is built below.
  if (!MovesThrough(cmds, direction_)) return nullptr;
  bool denied = false;
  // Allowed wins over denied.
  for (const auto& alias : has::FindAlias(actor).Aliases()) {
    if (allow_.contains(alias)) return nullptr;
    // A denied alias is only remembered, because a later one may still be allowed. With GUARD
    // allowed and PLAYER denied, an actor with both passes in either order.
    if (deny_.contains(alias)) denied = true;
  }
  if (!denied) return nullptr;
  // The parent may be null; a barrier attached to nothing also names itself "something".
  has::Thing* self = Parent();
  // A barrier on the location itself is invisible.
  std::string what =
      has::FindExits(self).Found() ? "something" : has::FindName(self).Name("something");
  return BlockedExit(cmds[0], direction_, what);
}

has::AttributePtr Barrier::Copy() const {
  auto copy = NewBarrier(direction_, {}, {});
  // The sets are already upper-cased, so they are copied directly rather than passed through the
  // constructor as lists.
  copy->allow_ = allow_;
  copy->deny_ = deny_;
  return copy;
}

text::tree::Node* Barrier::Dump(text::tree::Node* node) const {
  return node->Append("{} - exit: {}, allow: {}, deny: {}", Header(),
                      text::Quote(ToName(direction_)), Members(allow_), Members(deny_));
}

std::pair<std::string, std::string> Barrier::Marshal() const {
  std::map<std::string, std::string> pairs = {
      {"exit", ToName(direction_)},
      {"allow", recordjar::encode::Keyword(JoinCommas(allow_))},
      {"deny", recordjar::encode::Keyword(JoinCommas(deny_))},
  };
  return {"barrier", recordjar::encode::PairList(pairs)};
}

}  // namespace veskar::attr
