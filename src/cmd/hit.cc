// HIT: the one combat command. Each blow takes a fixed amount of health from the
// target; a player whose health reaches zero is shown a tombstone and leaves the
// world as if it had quit, and its front end takes it back to the main menu on its
// next line (a player who is nowhere).

#include <string>
#include <string_view>
#include <vector>

#include "attr/timed.h"
#include "attr/vetoes.h"
#include "cmd/internal/carry.h"
#include "cmd/junk.h"
#include "cmd/matcher.h"
#include "cmd/registry.h"
#include "cmd/state.h"
#include "message/buffer.h"
#include "text/text.h"

namespace veskar::cmd {
namespace {

// The health one blow takes.
constexpr int kDamage = 5;

// The tombstone a killed player sees, its blanks made hard so folding keeps the
// picture's shape.
const std::string& Tomb() {
  static const std::string tomb = [] {
    constexpr std::string_view kRows[] = {
        "      ______",      //
        "     /      \\",    //
        "    /        \\",   //
        "    | R.I.P. |",    //
        "    |        |",    //
        "    |        |",    //
        "    |        |",    //
        "  __|________|__",  //
    };
    std::string out = "\n";
    for (std::string_view row : kRows) {
      for (char c : row) {
        if (c == ' ') {
          out += text::kHardSpace;
        } else {
          out += c;
        }
      }
      out += '\n';
    }
    return out;
  }();
  return tomb;
}

class Hit final : public Handler {
 public:
  void Process(State& s) const override {
    if (s.Words().empty()) {
      s.Msg().Actor().SendInfo("You go to hit... someone?");
      return;
    }
    has::Inventory* where = s.Where();
    if (where != nullptr && where->Crowded()) {
      s.Msg().Actor().SendInfo("It's too crowded in here to start a fight.");
      return;
    }
    std::vector<has::ThingPtr> here;
    if (where != nullptr) here = where->Everything();
    auto [results, left] = Match(s.Words(), std::span<const has::ThingPtr>(here));
    const internal::ItemRefusals refuse{.unknown = {"You see no '", "' to hit."},
                                        .not_enough = {"There are not that many '", "' to hit."}};
    // Words in front of the last phrase: the whole line is what was not seen.
    if (!left.empty()) {
      Result all;
      all.unknown = State::JoinWords(s.Words());
      internal::RefuseItem(s.Msg().Actor(), all, refuse);
      return;
    }
    if (results.size() == 1 && internal::RefuseItem(s.Msg().Actor(), results.front(), refuse)) {
      return;
    }
    if (results.size() > 1) {
      s.Msg().Actor().SendBad("You can only hit one person at a time.");
      return;
    }
    const has::ThingPtr target = results.front().thing;

    // The location and everything in it may forbid fighting here.
    std::vector<has::ThingPtr> judges{attr::Shared(where != nullptr ? where->Parent() : nullptr)};
    judges.insert(judges.end(), here.begin(), here.end());
    for (const has::ThingPtr& t : judges) {
      for (has::Vetoes* v : attr::FindAllVetoes(t)) {
        if (has::VetoPtr veto = v->Check(s.Actor(), {s.Cmd(), "COMBAT"})) {
          s.Msg().Actor().SendBad(veto->Message());
          return;
        }
      }
    }

    s.SetParticipant(target);
    const std::string who = has::FindName(s.Actor()).TheName("Someone");
    const std::string name = has::FindName(target).TheName("Someone");
    if (target == s.Actor()) {
      s.Msg().Actor().SendGood("You give yourself a slap. Awake now?");
      s.Msg().Observer().SendInfo(who, " slaps themself.");
      return;
    }
    has::Health& health = has::FindHealth(target);
    if (!health.Found()) {
      s.Msg().Actor().SendBad("Hitting ", name, " is not going to accomplish much...");
      return;
    }
    // A killing blow makes the target quit, and quitting locks the target's origin and
    // those of what it carries. Ask for them now, while nothing has changed: a lock
    // asked for after the blow would run the command again and strike twice.
    const bool lethal = health.State().first <= kDamage;
    if (lethal && LockOrigins(s, target)) return;

    health.Adjust(-kDamage);
    const int current = health.State().first;
    s.Msg().Actor().SendGood("You hit ", name);
    s.Msg().Participant().SendBad(who, " hits you.");
    s.Msg().Observer().SendInfo("You see ", who, " hit ", name, ".");
    if (current == 0) {
      s.Msg().Actor().SendGood("You killed ", name, "!");
      s.Msg().Observers().SendInfo("You see ", who, " kill ", name, "!");
      s.Msg().Participant().SendBad(who, " killed you!", message::kReset, Tomb());
      s.AsParticipant("QUIT");
      s.Msg().Participant().Send(message::kReset, "\n[Press Enter for Main Menu]\n");
      // A killed mobile is gone from the world like a junked thing: a unique one goes
      // back to its origin and comes back by its reset, healed (or it would come
      // back to die at the first blow); any other is freed. A player's front end
      // takes it back to the menu instead.
      if (!has::FindPlayer(target).Found() && has::FindLocate(target).Where() == nullptr) {
        health.Adjust(health.State().second);
        Dispose(target);
      }
    }
    s.SetOk();
  }
};

}  // namespace

VESKAR_COMMAND(Hit, "HIT");

}  // namespace veskar::cmd
