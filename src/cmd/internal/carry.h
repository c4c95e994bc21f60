// What the commands that move things about and put them to use share: the refusals
// of an item phrase that finds nothing, the first veto of a row of things, and the
// thing of the actor's location.
//
// Thread safety: called by handlers with the locks of their command held.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "attr/vetoes.h"
#include "cmd/matcher.h"
#include "cmd/state.h"
#include "has/thing.h"
#include "message/buffer.h"

namespace veskar::cmd::internal {

// A refusal that stands around the phrase that failed: before, the phrase, after.
struct Around {
  std::string_view before;
  std::string_view after;
};

// How a command refuses an item phrase that finds no thing.
struct ItemRefusals {
  Around unknown;     // the phrase matches nothing
  Around not_enough;  // the phrase asks for more than there are
};

// The refusals of a command on the actor's own things, for the ending after the
// phrase ("' to drop."): "You have no 'x' to drop." and "You don't have that many 'x'
// to drop.". The ending must outlive the refusals.
inline ItemRefusals CarriedRefusals(std::string_view ending) {
  return {.unknown = {"You have no '", ending},
          .not_enough = {"You don't have that many '", ending}};
}

// Tells the actor why r holds no thing, by refuse, and returns true; false when r
// holds a thing.
inline bool RefuseItem(message::Buffer& actor, const Result& r, const ItemRefusals& refuse) {
  if (!r.unknown.empty()) {
    actor.SendBad(refuse.unknown.before, r.unknown, refuse.unknown.after);
    return true;
  }
  if (!r.not_enough.empty()) {
    actor.SendBad(refuse.not_enough.before, r.not_enough, refuse.not_enough.after);
    return true;
  }
  return false;
}

// The first veto that any veto-capable attribute of the things, asked in the order
// given, makes of word for actor; null when none refuses. Null things are skipped.
inline has::VetoPtr FirstVeto(const has::ThingPtr& actor, const std::string& word,
                              std::initializer_list<const has::Thing*> things) {
  for (const has::Thing* t : things) {
    for (has::Vetoes* v : attr::FindAllVetoes(t)) {
      if (has::VetoPtr veto = v->Check(actor, {word})) return veto;
    }
  }
  return nullptr;
}

// The thing whose inventory holds the actor, or null when the actor is nowhere.
inline has::Thing* LocationThing(const State& s) {
  return s.Where() != nullptr ? s.Where()->Parent() : nullptr;
}

// Moves t from wherever it lies into to. A thing that is nowhere (a copy just made)
// is added and enabled there.
inline void MoveInto(const has::ThingPtr& t, has::Inventory& to) {
  if (has::Inventory* from = has::FindLocate(t).Where()) {
    from->Move(t, &to);
    return;
  }
  to.Add(t);
  to.Enable(t);
}

}  // namespace veskar::cmd::internal
