// What the commands that move things about and put them to use share: the first
// veto of a row of things, and the thing of the actor's location.
//
// Thread safety: called by handlers with the locks of their command held.
#pragma once

#include <initializer_list>
#include <string>

#include "attr/vetoes.h"
#include "cmd/state.h"
#include "has/thing.h"

namespace veskar::cmd::internal {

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
