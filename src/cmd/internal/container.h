// What PUT and TAKE share: settling the container that a line names last, after the
// items.
//
// Thread safety: called by handlers with the locks of their command held.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/matcher.h"
#include "cmd/state.h"
#include "has/thing.h"

namespace veskar::cmd::internal {

// A refusal that stands around the phrase that failed: before, the phrase, after.
struct Around {
  std::string_view before;
  std::string_view after;
};

// How a command refuses a container phrase that finds nothing single. An alone text
// is for a line of one phrase, which names only an item and no container.
struct ContainerRefusals {
  Around alone_unknown;         // the single phrase matches nothing
  Around unknown;               // the container phrase matches nothing
  Around alone_not_enough;      // the single phrase asks for more than there are
  Around not_enough;            // the container phrase asks for more than there are
  std::string_view alone_many;  // the single phrase matches several things
  std::string_view many;        // the container phrase matches several things
};

// The line's last phrase, matched against the carried things and then the things
// here, with the phrases in front of it.
struct ContainerPhrase {
  Matched matched;  // matched.results.front() is the one container
  bool alone;       // the line has no phrase in front of the container's
};

// Matches the last phrase of the actor's words against inv's contents and then here.
// Returns nothing after telling the actor why, in the words of refuse, when the
// phrase does not name exactly one thing.
inline std::optional<ContainerPhrase> MatchContainer(State& s, has::Inventory& inv,
                                                     const std::vector<has::ThingPtr>& here,
                                                     const ContainerRefusals& refuse) {
  message::Buffer& actor = s.Msg().Actor();
  Matched m = Match(s.Words(), inv.Contents(), here);
  const bool alone = m.words.empty();
  const Result& r = m.results.front();
  if (!r.unknown.empty()) {
    const Around& t = alone ? refuse.alone_unknown : refuse.unknown;
    actor.SendBad(t.before, r.unknown, t.after);
    return std::nullopt;
  }
  if (!r.not_enough.empty()) {
    const Around& t = alone ? refuse.alone_not_enough : refuse.not_enough;
    actor.SendBad(t.before, r.not_enough, t.after);
    return std::nullopt;
  }
  if (m.results.size() > 1) {
    actor.SendBad(alone ? refuse.alone_many : refuse.many);
    return std::nullopt;
  }
  return ContainerPhrase{std::move(m), alone};
}

}  // namespace veskar::cmd::internal
