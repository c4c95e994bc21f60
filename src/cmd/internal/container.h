// What PUT and TAKE share: settling the container that a line names last, after the
// items.
//
// Thread safety: called by handlers with the locks of their command held.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cmd/internal/carry.h"
#include "cmd/matcher.h"
#include "cmd/state.h"
#include "has/thing.h"

namespace veskar::cmd::internal {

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

// Settles the container from the last phrase of the actor's words, matched against
// inv's contents and then the things at the actor's location; the phrases in front
// of it name the items. Once the phrase names exactly one thing r,
// fits(actor's buffer, r, alone) decides whether it can serve (alone: the line has no item
// phrases), refusing in its own words when not; then the container's vetoes of veto_word are asked.
// Returns false after telling the actor why when there is no single container to
// use; otherwise sets container and words.
template <class Fits>
bool FindContainer(State& s, has::Inventory& inv, const ContainerRefusals& refuse, const Fits& fits,
                   const std::string& veto_word, has::ThingPtr& container,
                   std::vector<std::string>& words) {
  message::Buffer& actor = s.Msg().Actor();
  std::vector<has::ThingPtr> here;
  if (s.Where() != nullptr) here = s.Where()->Everything();
  Matched m = Match(s.Words(), inv.Contents(), here);
  const bool alone = m.words.empty();
  const Result& r = m.results.front();
  if (!r.unknown.empty()) {
    const Around& t = alone ? refuse.alone_unknown : refuse.unknown;
    actor.SendBad(t.before, r.unknown, t.after);
    return false;
  }
  if (!r.not_enough.empty()) {
    const Around& t = alone ? refuse.alone_not_enough : refuse.not_enough;
    actor.SendBad(t.before, r.not_enough, t.after);
    return false;
  }
  if (m.results.size() > 1) {
    actor.SendBad(alone ? refuse.alone_many : refuse.many);
    return false;
  }
  if (!fits(actor, r, alone)) return false;
  if (has::VetoPtr veto = FirstVeto(s.Actor(), veto_word, {r.thing.get()})) {
    actor.SendBad(veto->Message());
    return false;
  }
  container = r.thing;
  words = std::move(m.words);
  return true;
}

}  // namespace veskar::cmd::internal
