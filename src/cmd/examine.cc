// EXAMINE and READ: one thing at the actor's location or carried by it, looked at in
// detail or read. Both name exactly one thing and share how a bad name is reported.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "attr/description.h"
#include "attr/vetoes.h"
#include "cmd/matcher.h"
#include "cmd/registry.h"
#include "cmd/state.h"
#include "has/thing.h"
#include "message/buffer.h"
#include "text/text.h"

namespace veskar::cmd {
namespace {

// The one thing the words name, among the things at the actor's location and then
// those it carries; null after telling the actor why there is none. verb ends the
// refusals ("examine": "You see no 'FOO' to examine.").
has::ThingPtr MatchOne(State& s, std::string_view verb) {
  has::Inventory& where = s.Where() ? *s.Where() : has::Absent<has::Inventory>();
  Matched m = Match(s.Words(), where.Everything(), has::FindInventory(s.Actor()).Contents());
  message::Buffer& out = s.Msg().Actor();
  if (!m.words.empty()) {
    std::string all;
    for (const std::string& w : s.Words()) {
      if (!all.empty()) all += ' ';
      all += w;
    }
    out.SendBad("You see no '", all, "' to ", verb, ".");
    return nullptr;
  }
  if (m.results.size() == 1 && !m.results.front()) {
    const Result& r = m.results.front();
    if (!r.unknown.empty()) {
      out.SendBad("You see no '", r.unknown, "' to ", verb, ".");
    } else {
      out.SendBad("There are not that many '", r.not_enough, "' to ", verb, ".");
    }
    return nullptr;
  }
  if (m.results.size() != 1) {
    out.SendBad("You can only ", verb, " one thing at a time.");
    return nullptr;
  }
  return m.results.front().thing;
}

// The names of things, each with prefix in front, sorted in byte order.
std::vector<std::string> SortedNames(const std::vector<has::ThingPtr>& things,
                                     std::string_view prefix) {
  std::vector<std::string> names;
  for (const has::ThingPtr& t : things) {
    names.push_back(std::string(prefix) + has::FindName(t).Name("something"));
  }
  std::sort(names.begin(), names.end());
  return names;
}

class Examine final : public Handler {
 public:
  void Process(State& s) const override {
    message::Buffer& out = s.Msg().Actor();
    if (s.Words().empty()) {
      out.SendInfo("You examine this and that, find nothing special.");
      return;
    }
    has::ThingPtr what = MatchOne(s, "examine");
    if (what == nullptr) return;

    const has::Thing* location = s.Where() ? s.Where()->Parent() : nullptr;
    for (const has::Thing* t : {static_cast<const has::Thing*>(what.get()), location}) {
      for (has::Vetoes* v : attr::FindAllVetoes(t)) {
        if (has::VetoPtr veto = v->Check(s.Actor(), {"EXAMINE", "EXAM"})) {
          out.SendBad(veto->Message());
          return;
        }
      }
    }

    const std::string the_name = has::FindName(what).TheName("something");
    out.SendGood("You examine ", the_name, ".", text::kReset, "\n");
    for (has::Description* d : attr::FindAllDescription(what)) {
      if (std::string text = d->Description(); !text.empty()) out.Append(text);
    }

    has::Body& body = has::FindBody(what);
    if (!body.Found()) {
      if (std::string list = has::FindInventory(what).List(); !list.empty()) out.Append(list);
    } else {
      s.SetParticipant(what);
      if (std::vector<std::string> worn = SortedNames(body.Wearing(), ""); !worn.empty()) {
        out.Append("They are wearing ", text::List(worn), ".");
      }
      std::vector<has::ThingPtr> wielded = body.Wielding();
      std::vector<has::ThingPtr> held = body.Holding();
      // With both kinds each name says how it is used; with one kind the sentence does.
      const bool both = !wielded.empty() && !held.empty();
      std::vector<std::string> used = SortedNames(wielded, both ? "wielding " : "");
      for (std::string& n : SortedNames(held, both ? "holding " : "")) used.push_back(n);
      if (!used.empty()) {
        std::sort(used.begin(), used.end());
        const std::string_view label = both ? "" : !wielded.empty() ? "wielding " : "holding ";
        out.Append("They are ", label, text::List(used), ".");
      }
    }

    const std::string who = text::TitleFirst(has::FindName(s.Actor()).TheName("Someone"));
    s.Msg().Participant().SendInfo(who, " studies you.");
    has::Inventory* holder = has::FindLocate(what).Where();
    const bool carried = holder != nullptr && holder->Carried();
    s.Msg().Observer().SendInfo(who, " studies ", has::FindName(what).Name(the_name),
                                carried ? " they are carrying." : ".");
    s.SetOk();
  }
};

class Read final : public Handler {
 public:
  void Process(State& s) const override {
    message::Buffer& out = s.Msg().Actor();
    if (s.Words().empty()) {
      out.SendInfo("Did you want to read something specific?");
      return;
    }
    has::ThingPtr what = MatchOne(s, "read");
    if (what == nullptr) return;

    const std::string the_name = has::FindName(what).TheName("something");
    const std::string writing = has::FindWriting(what).Writing();
    if (writing.empty()) {
      out.SendBad("You see no writing on ", the_name, " to read.");
      return;
    }
    out.SendGood("You read ", the_name, ".", text::kReset, "\n", writing);
    s.Msg().Observer().SendInfo("You see ", has::FindName(s.Actor()).TheName("Someone"), " read ",
                                has::FindName(what).Name("something"), ".");
    s.SetOk();
  }
};

}  // namespace

VESKAR_COMMAND(Examine, "EXAM", "EXAMINE");
VESKAR_COMMAND(Read, "READ");

}  // namespace veskar::cmd
