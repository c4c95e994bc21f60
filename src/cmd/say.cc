// Speech and noises: SAY (or "), SHOUT, SNEEZE, TELL (or TALK), WHISPER and the scripted
// emote $ACT. A sound reaches the observers of the actor's location with one text and
// the locations a move or two away with fainter ones; every location that hears it is
// locked first. Crowded locations hear nothing from afar (their buffers are silent).

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cmd/registry.h"
#include "cmd/state.h"
#include "has/thing.h"
#include "text/text.h"

namespace veskar::cmd {
namespace {

// The locations within moves of the actor's location, by distance (entry 0 is the
// location itself). Asks for every one not held; nullopt when it asked, and the
// command then runs again.
std::optional<std::vector<std::vector<has::Inventory*>>> Reach(State& s, int moves) {
  std::vector<std::vector<has::Inventory*>> rings =
      has::FindExits(s.Where()->Parent()).Within(moves, s.Where());
  bool asked = false;
  for (const auto& ring : rings) {
    for (has::Inventory* i : ring) {
      if (s.CanLock(i)) continue;
      s.AddLock(i);
      asked = true;
    }
  }
  if (asked) return std::nullopt;
  return rings;
}

// Yellow text for the observers of every location at distance moves.
template <class... T>
void Faint(State& s, const std::vector<std::vector<has::Inventory*>>& rings, size_t moves,
           const T&... texts) {
  if (moves >= rings.size()) return;
  s.Msg().Observers().Filter(std::span<has::Inventory* const>(rings[moves])).SendInfo(texts...);
}

// The typed words after the command word, as typed, joined by single spaces.
std::string Spoken(const std::vector<std::string>& input, size_t from = 0) {
  std::string out;
  for (size_t i = from; i < input.size(); ++i) {
    if (i > from) out += ' ';
    out += input[i];
  }
  return out;
}

// The actor's name for observers: "Bob", "The guard", "Someone".
std::string Who(const State& s) {
  return text::TitleFirst(has::FindName(s.Actor()).TheName("Someone"));
}

class Say final : public Handler {
 public:
  void Process(State& s) const override {
    if (s.Where() == nullptr) return;
    if (s.Words().empty()) {
      s.Msg().Actor().SendInfo("What did you want to say?");
      return;
    }
    auto rings = Reach(s, 1);
    if (!rings) return;
    std::string text = Spoken(s.Input());
    bool somebody = false;
    for (const has::ThingPtr& t : s.Where()->Players()) somebody = somebody || t != s.Actor();
    if (somebody) {
      s.Msg().Actor().SendGood("You say: ", text);
      s.Msg().Observer().SendInfo(Who(s), " says: ", text);
    } else {
      s.Msg().Actor().SendInfo("Talking to yourself again?");
    }
    Faint(s, *rings, 1, "You hear talking nearby.");
    s.SetOk();
  }
};

class Shout final : public Handler {
 public:
  void Process(State& s) const override {
    if (s.Where() == nullptr) return;
    if (s.Words().empty()) {
      s.Msg().Actor().SendInfo("You go to shout something...");
      return;
    }
    auto rings = Reach(s, 2);
    if (!rings) return;
    std::string text = Spoken(s.Input());
    s.Msg().Actor().SendGood("You shout: ", text);
    s.Msg().Observer().SendInfo(Who(s), " shouts: ", text);
    Faint(s, *rings, 1, "You hear someone shout: ", text);
    Faint(s, *rings, 2, "You hear shouting nearby.");
    s.SetOk();
  }
};

class Sneeze final : public Handler {
 public:
  void Process(State& s) const override {
    if (s.Where() == nullptr) return;
    // The nearer locations are held before the farther ones are found from their exits.
    if (!Reach(s, 1)) return;
    auto rings = Reach(s, 2);
    if (!rings) return;
    s.Msg().Actor().SendGood("You sneeze. Aaahhhccchhhooo!");
    s.Msg().Observer().SendInfo("You see ", has::FindName(s.Actor()).Name("Someone"), " sneeze.");
    Faint(s, *rings, 1, "You hear a loud sneeze.");
    Faint(s, *rings, 2, "You hear a sneeze.");
    s.SetOk();
  }
};

// The last player here, in the location's order, with the alias; null for none.
has::ThingPtr Listener(const State& s, const std::string& alias) {
  has::ThingPtr found;
  for (const has::ThingPtr& t : s.Where()->Players()) {
    if (has::FindAlias(t).HasAlias(alias)) found = t;
  }
  return found;
}

// The typed text after the first typed word that is the alias; all of it when none is.
std::string AfterName(const State& s, const std::string& alias) {
  const std::vector<std::string>& input = s.Input();
  for (size_t i = 0; i < input.size(); ++i) {
    if (text::ToUpper(input[i]) == alias) return Spoken(input, i + 1);
  }
  return Spoken(input);
}

class Tell final : public Handler {
 public:
  void Process(State& s) const override {
    if (s.Where() == nullptr) return;
    bool talk = s.Cmd() == "TALK";
    if (s.Words().empty()) {
      s.Msg().Actor().SendInfo(talk ? "Who did you want to talk to?"
                                    : "You go to tell someone something...");
      return;
    }
    const std::string& alias = s.Words().front();
    has::ThingPtr to = Listener(s, alias);
    if (to == nullptr) {
      s.Msg().Actor().SendBad("There is no '", alias, "' here to talk to.");
      return;
    }
    auto rings = Reach(s, 1);
    if (!rings) return;
    std::string text = AfterName(s, alias);
    std::string name = has::FindName(to).TheName("someone");
    if (text.empty()) {
      if (talk) {
        s.Msg().Actor().SendInfo("What did you want say to ", name, "?");
      } else {
        s.Msg().Actor().SendBad("What did you want to tell ", name, "?");
      }
      return;
    }
    s.SetParticipant(to);
    std::string who = Who(s);
    s.Msg().Actor().SendGood("You say to ", name, ": ", text);
    s.Msg().Participant().SendInfo(who, " says to you: ", text);
    s.Msg().Observer().SendInfo(who, " says to ", name, ": ", text);
    Faint(s, *rings, 1, "You hear talking nearby.");
    s.SetOk();
  }
};

class Whisper final : public Handler {
 public:
  void Process(State& s) const override {
    if (s.Where() == nullptr) return;
    if (s.Words().empty()) {
      s.Msg().Actor().SendInfo("You go to whisper something to someone...");
      return;
    }
    const std::string& alias = s.Words().front();
    has::ThingPtr to = Listener(s, alias);
    if (to == nullptr) {
      s.Msg().Actor().SendBad("There is no '", alias, "' here to whisper to.");
      return;
    }
    std::string text = AfterName(s, alias);
    std::string name = has::FindName(to).TheName("someone");
    if (text.empty()) {
      s.Msg().Actor().SendBad("What did you want to whisper to ", name, "?");
      return;
    }
    s.SetParticipant(to);
    std::string who = Who(s);
    s.Msg().Actor().SendGood("You whisper to ", name, ": ", text);
    s.Msg().Participant().SendInfo(who, " whispers to you: ", text);
    s.Msg().Observer().SendInfo(who, " whispers something to ", name, ".");
    s.SetOk();
  }
};

// A mobile's emote: "The cat purrs."
class Act final : public Handler {
 public:
  void Process(State& s) const override {
    if (s.Where() == nullptr) return;
    if (s.Words().empty()) {
      s.Msg().Actor().SendInfo("What was it that you wanted to act out?");
      return;
    }
    std::string who = text::TitleFirst(has::FindName(s.Actor()).TheName("Something"));
    std::string text = Spoken(s.Input());
    s.Msg().Actor().SendInfo(who, " ", text);
    if (!s.Where()->Crowded()) s.Msg().Observer().SendInfo(who, " ", text);
    s.SetOk();
  }
};

}  // namespace

VESKAR_COMMAND(Say, "SAY", "\"");
VESKAR_COMMAND(Shout, "SHOUT");
VESKAR_COMMAND(Sneeze, "SNEEZE");
VESKAR_COMMAND(Tell, "TELL", "TALK");
VESKAR_COMMAND(Whisper, "WHISPER");
VESKAR_COMMAND(Act, "$ACT");

}  // namespace veskar::cmd
