// JUNK: a player (or a location cleaning itself up) destroys a thing and everything in
// it. Unique things go back to where they came from, disabled, to reappear at their
// reset; spawned copies are freed.

#include "cmd/junk.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "attr/inventory.h"
#include "attr/timed.h"
#include "attr/vetoes.h"
#include "cmd/matcher.h"
#include "cmd/registry.h"
#include "event/event.h"
#include "text/text.h"

namespace veskar::cmd {
namespace {

// An inventory that is there: null for none and for an absent value.
has::Inventory* Present(has::Inventory* i) { return i != nullptr && i->Found() ? i : nullptr; }

// The first veto of words by any veto-capable attribute of t, or null.
has::VetoPtr FirstVeto(const has::ThingPtr& actor, const has::ThingPtr& t,
                       std::initializer_list<std::string> words) {
  for (has::Vetoes* v : attr::FindAllVetoes(t)) {
    if (has::VetoPtr veto = v->Check(actor, words)) return veto;
  }
  return nullptr;
}

// Whether Dispose frees t rather than sending it back: a spawned copy, or a thing
// with no origin to go back to.
bool FreedByDispose(const has::ThingPtr& t) {
  return has::FindReset(t).IsSpawned() || Present(has::FindLocate(t).Origin()) == nullptr;
}

// What disposing t and everything in it (in sight or not, as Dispose takes them)
// does: the inventories it frees, the things it sends back to their origins, and how
// many of the unique things it takes claim each inventory as their origin.
struct Fates {
  std::unordered_set<const has::Inventory*> all;  // every inventory taken
  std::unordered_set<const has::Inventory*> freed;
  std::vector<has::ThingPtr> returned;
  std::unordered_map<const has::Inventory*, size_t> origin_of;

  void Note(const has::ThingPtr& t) {
    has::Inventory& inv = has::FindInventory(t);
    if (FreedByDispose(t)) {
      if (inv.Found()) freed.insert(&inv);
    } else {
      returned.push_back(t);
    }
    has::Inventory* origin = Present(has::FindLocate(t).Origin());
    if (origin != nullptr && !has::FindReset(t).IsSpawned()) ++origin_of[origin];
    if (!inv.Found()) return;
    all.insert(&inv);
    for (const has::ThingPtr& c : inv.Contents()) Note(c);
    for (const has::ThingPtr& c : inv.Disabled()) Note(c);
  }

  // Whether a unique thing not taken names one of these inventories as its origin.
  template <class Set>
  bool ClaimedFromOutside(const Set& inventories) {
    // Every unique thing whose origin is an inventory holds its claim: claims beyond
    // those of the things taken are somewhere else in the world.
    for (const has::Inventory* i : inventories) {
      auto* inv = dynamic_cast<const attr::Inventory*>(i);
      if (inv != nullptr && inv->Claims() > origin_of[i]) return true;
    }
    return false;
  }
};

// Why disposing t would lose a unique thing for good, if it would.
enum class Stranded {
  kNone,
  // Sent back to an origin freed along with t (a chest without a reset of its own
  // holding a letter that belongs in it).
  kInside,
  // Lying elsewhere (taken out of that chest, carried by a player) while its origin
  // is freed along with t: it would have nowhere to go back to when junked.
  kElsewhere,
};

Stranded Stranding(const has::ThingPtr& t) {
  Fates fates;
  fates.Note(t);
  if (fates.freed.empty()) return Stranded::kNone;
  for (const has::ThingPtr& r : fates.returned) {
    if (fates.freed.count(Present(has::FindLocate(r).Origin())) != 0) return Stranded::kInside;
  }
  return fates.ClaimedFromOutside(fates.freed) ? Stranded::kElsewhere : Stranded::kNone;
}

void RequestOrigins(State& s, const has::ThingPtr& t) {
  s.AddLock(has::FindLocate(t).Origin());
  has::Inventory& inv = has::FindInventory(t);
  if (!inv.Found()) return;
  for (const has::ThingPtr& c : inv.Contents()) RequestOrigins(s, c);
  for (const has::ThingPtr& c : inv.Disabled()) RequestOrigins(s, c);
}

class Junk final : public Handler {
 public:
  void Process(State& s) const override {
    if (s.Words().empty()) {
      s.Msg().Actor().SendInfo("You go to junk... something?");
      return;
    }
    std::vector<has::ThingPtr> here;
    if (s.Where() != nullptr) here = s.Where()->Everything();
    auto [results, left] = Match(s.Words(), has::FindInventory(s.Actor()).Contents(), here);
    if (!left.empty()) {
      s.Msg().Actor().SendBad("You see no '", Joined(s.Words()), "' to junk.");
      return;
    }
    if (results.size() == 1 && !results.front().unknown.empty()) {
      s.Msg().Actor().SendBad("You see no '", results.front().unknown, "' to junk.");
      return;
    }
    if (results.size() == 1 && !results.front().not_enough.empty()) {
      s.Msg().Actor().SendBad("There are not that many '", results.front().not_enough,
                              "' to junk.");
      return;
    }
    if (results.size() > 1) {
      s.Msg().Actor().SendBad("You can only junk one thing at a time.");
      return;
    }
    const has::ThingPtr thing = results.front().thing;
    const std::string name = has::FindName(thing).TheName("something");
    if (has::FindNarrative(thing).Found()) {
      s.Msg().Actor().SendBad("You cannot junk ", name, ".");
      return;
    }
    if (LockOrigins(s, thing)) return;
    if (has::VetoPtr veto = FirstVeto(s.Actor(), thing, {s.Cmd()})) {
      s.Msg().Actor().SendBad(veto->Message());
      return;
    }
    // A thing that would be stranded by the junking is refused like a vetoed one:
    // refusing loses nothing, where giving it another home would move it out of the
    // place its zone puts it in. The same holds for one taken out and lying
    // elsewhere: the container is kept until it is back.
    Stranded stranded = Vetoed(s.Actor(), thing) ? Stranded::kInside : Stranding(thing);
    if (stranded == Stranded::kInside) {
      s.Msg().Actor().SendBad(text::TitleFirst(name),
                              " seems to contain something that cannot be junked.");
      return;
    }
    if (stranded == Stranded::kElsewhere) {
      s.Msg().Actor().SendBad(text::TitleFirst(name),
                              " cannot be junked while something that belongs in it is "
                              "elsewhere.");
      return;
    }
    s.Msg().Actor().SendGood("You junk ", name, ".");
    const std::string plain = has::FindName(thing).Name("something");
    Dispose(thing);
    s.Msg().Observer().SendInfo("You see ", has::FindName(s.Actor()).TheName("someone"), " junk ",
                                plain, ".");
    s.SetOk();
  }

 private:
  static std::string Joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) {
      if (!out.empty()) out += ' ';
      out += w;
    }
    return out;
  }
};

}  // namespace

bool LockOrigins(State& s, const has::ThingPtr& t) {
  const size_t before = s.Locks().size();
  RequestOrigins(s, t);
  return s.Locks().size() != before;
}

bool Strands(const has::ThingPtr& t) { return Stranding(t) != Stranded::kNone; }

bool ClaimedFromOutside(const has::ThingPtr& t) {
  Fates fates;
  fates.Note(t);
  return fates.ClaimedFromOutside(fates.all);
}

bool Vetoed(const has::ThingPtr& actor, const has::ThingPtr& t) {
  has::Inventory& inv = has::FindInventory(t);
  if (!inv.Found()) return false;
  for (const has::ThingPtr& c : inv.Contents()) {
    if (FirstVeto(actor, c, {"JUNK"}) != nullptr || Vetoed(actor, c)) return true;
  }
  return false;
}

void Dispose(const has::ThingPtr& t) {
  has::FindAction(t).Abort();
  has::FindCleanup(t).Abort();
  has::FindReset(t).Abort();
  has::FindBody(t).RemoveAll();

  if (has::Inventory& inv = has::FindInventory(t); inv.Found()) {
    // Both lists are taken first: a unique thing disposed from the contents is
    // disabled right here, its origin, and must not be disposed a second time.
    const std::vector<has::ThingPtr> contents = inv.Contents();
    const std::vector<has::ThingPtr> disabled = inv.Disabled();
    for (const has::ThingPtr& c : contents) Dispose(c);
    for (const has::ThingPtr& c : disabled) Dispose(c);
  }

  has::Locate& locate = has::FindLocate(t);
  has::Inventory* where = Present(locate.Where());
  has::Inventory* origin = Present(locate.Origin());
  has::Reset& reset = has::FindReset(t);
  if (!reset.IsSpawned() && origin != nullptr) {
    // A disabled thing already waiting at its origin stays where it is.
    if (where == nullptr) {
      origin->Add(t);  // Add leaves it disabled
    } else if (where != origin) {
      where->Move(t, origin);
    }
    origin->Disable(t);
    if (reset.Found()) {
      reset.Reset();
    } else if (has::ThingPtr holder = attr::Shared(origin->Parent())) {
      event::Queue(std::move(holder), "$RESET " + t->UID(), {}, {});
    }
    return;
  }
  if (where != nullptr) {
    where->Disable(t);
    where->Remove(t);
  }
  t->Free();
}

VESKAR_COMMAND(Junk, "JUNK");

}  // namespace veskar::cmd
