// OPEN and CLOSE: doors, seen from both sides. A door changed by a player is reported
// to the observers of the player's location and of the location behind the door; a
// door that returns to its initial state by itself runs the same command as its own
// actor ("CLOSE #UID-7") and is reported on both sides with no actor reply.

#include <string>
#include <string_view>
#include <vector>

#include "cmd/matcher.h"
#include "cmd/registry.h"
#include "cmd/state.h"
#include "has/thing.h"
#include "text/text.h"

namespace veskar::cmd {
namespace {

// What differs between the two commands.
struct Way {
  bool open;               // OPEN rather than CLOSE
  std::string_view verb;   // "open"
  std::string_view verbs;  // "opens"
  std::string_view state;  // "open", as in " is already open."
};

constexpr Way kOpen{true, "open", "opens", "open"};
constexpr Way kClose{false, "close", "closes", "closed"};

// The words joined by single spaces.
std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

class OpenClose : public Handler {
 public:
  explicit OpenClose(const Way& way) : way_(way) {}

  void Process(State& s) const override {
    if (s.Words().empty()) {
      s.Msg().Actor().SendInfo("What did you want to ", way_.verb, "?");
      return;
    }
    has::Inventory* where = s.Where();
    if (where == nullptr) return;  // a location acting on its own holds no door
    // Only what is here: a door cannot be carried.
    std::vector<has::ThingPtr> here = where->Everything();
    Matched m = Match(s.Words(), std::span<const has::ThingPtr>(here));
    if (Refused(s, m)) return;

    const has::ThingPtr& thing = m.results.front();
    has::Name& names = has::FindName(thing);
    // CLOSE names a nameless thing by the words as typed, OPEN as "something".
    std::string name = names.TheName(way_.open ? "something" : Joined(s.Input()));
    has::Door& door = has::FindDoor(thing);
    if (!door.Found()) {
      s.Msg().Actor().SendBad("You cannot ", way_.verb, " ", name, ".");
      return;
    }
    if (way_.open ? door.Opened() : door.Closed()) {
      s.Msg().Actor().SendInfo(text::TitleFirst(name), " is already ", way_.state, ".");
      return;
    }
    has::Inventory* to = has::FindExits(where->Parent()).LeadsTo(door.Direction());
    if (!s.CanLock(to)) {
      s.AddLock(to);
      return;
    }

    if (way_.open) {
      door.Open();
    } else {
      door.Close();
    }
    // A door whose exit leads back into its own location has no far side to tell:
    // those observers are this side's, who hear of it once.
    bool far_side = to != where;
    if (thing == s.Actor()) {
      std::string title = text::TitleFirst(name);
      if (far_side) s.Msg().Observers(to).SendInfo(title, " ", way_.verbs, ".");
      s.Msg().Observer().SendInfo(title, " ", way_.verbs, ".");
    } else {
      std::string plain = names.Name(name);
      s.Msg().Actor().SendGood("You ", way_.verb, " ", name, ".");
      s.Msg().Observer().SendInfo(text::TitleFirst(has::FindName(s.Actor()).TheName("Someone")),
                                  " ", way_.verbs, " ", plain, ".");
      if (far_side) s.Msg().Observers(to).SendInfo(text::TitleFirst(plain), " ", way_.verbs, ".");
    }
    s.SetOk();
  }

 private:
  // Replies to a match that did not give exactly one thing; true when it replied.
  bool Refused(State& s, const Matched& m) const {
    const Result& first = m.results.front();
    bool one = m.results.size() == 1;
    bool left = !m.words.empty();
    bool unknown = one && !first.unknown.empty();
    bool not_enough = one && !first.not_enough.empty();
    message::Buffer& out = s.Msg().Actor();
    auto left_over = [&] {
      out.SendBad("You see no '", Joined(s.Words()), "' here to ", way_.verb, ".");
    };
    if (way_.open && left) {
      left_over();
    } else if (unknown) {
      out.SendBad("You see no '", first.unknown, "' here to ", way_.verb, ".");
    } else if (not_enough) {
      out.SendBad("There are not that many '", first.not_enough, "' here to ", way_.verb, ".");
    } else if (left) {
      left_over();
    } else if (!one) {
      out.SendBad("You can only ", way_.verb, " one thing at a time.");
    } else {
      return false;
    }
    return true;
  }

  const Way& way_;
};

class Open final : public OpenClose {
 public:
  Open() : OpenClose(kOpen) {}
};

class Close final : public OpenClose {
 public:
  Close() : OpenClose(kClose) {}
};

}  // namespace

VESKAR_COMMAND(Open, "OPEN");
VESKAR_COMMAND(Close, "CLOSE");

}  // namespace veskar::cmd
