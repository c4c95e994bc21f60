// #DUMP, #UDUMP and #LDUMP: the full structure of one thing (its attributes and,
// recursively, its contents) drawn as a tree for the actor (#DUMP in ASCII, #UDUMP
// with box-drawing characters) or written to the log (#LDUMP). Refused unless
// Debug.AllowDump is set and the actor, when a player, is an administrator
// (Debug.Admins); the refusal is the same either way.
//
// Thread safety: the thing is found in the actor's location or inventory, both held
// by the command, so everything it holds is locked while it is dumped.

#include <exception>
#include <string>
#include <string_view>

#include "cmd/admins.h"
#include "cmd/registry.h"
#include "cmd/state.h"
#include "config/config.h"
#include "has/thing.h"
#include "text/text.h"
#include "text/tree/tree.h"

namespace veskar::cmd {
namespace {

// Drawing styles: vertical, horizontal, join, elbow, then the hard space.
constexpr std::string_view kASCIIStyle = "|-|`\u2420";
constexpr std::string_view kUnicodeStyle = "\u2502\u2500\u251c\u2514\u2420";

// The thing named by alias: in the actor's location (enabled, then disabled), in the
// actor's inventory, then the location itself, or the actor itself when it is nowhere.
has::ThingPtr FindThing(State& s, std::string_view alias) {
  has::Inventory* where = s.Where();
  if (where != nullptr) {
    if (has::ThingPtr t = where->Search(alias)) return t;
    if (has::ThingPtr t = where->SearchDisabled(alias)) return t;
  }
  if (has::ThingPtr t = has::FindInventory(s.Actor()).Search(alias)) return t;
  if (where != nullptr) {
    has::Thing* location = where->Parent();
    if (location != nullptr && has::FindAlias(location).HasAlias(alias)) {
      return location->shared_from_this();
    }
    return nullptr;
  }
  if (has::FindAlias(s.Actor()).HasAlias(alias)) return s.Actor();
  return nullptr;
}

// The word as the player typed it: the first typed word that is not a stop word.
std::string Typed(const State& s) {
  const std::string& word = s.Words().front();
  for (const std::string& in : s.Input()) {
    if (text::ToUpper(in) == word) return in;
  }
  return word;
}

class Dump final : public Handler {
 public:
  void Process(State& s) const override {
    auto& actor = s.Msg().Actor();
    if (!config::Debug.AllowDump || !MayAdminister(s.Actor())) {
      actor.SendBad(
          "The #DUMP, #UDUMP and #LDUMP commands are not available. Server not running with "
          "configuration option Debug.AllowDump=true");
      return;
    }
    if (s.Words().empty()) {
      actor.Send("What do you want to dump?");
      return;
    }
    const std::string& word = s.Words().front();
    // A fault inside a thing's dump is the dump's own problem: it is reported and the
    // command ends normally.
    try {
      has::ThingPtr t = FindThing(s, word);
      if (t == nullptr) {
        actor.Send("There is nothing with alias '", word, "' to dump.");
        return;
      }
      if (s.Cmd() == "#LDUMP") {
        t->DumpToLog("#LDUMP");
      } else {
        text::tree::Tree tree;
        tree.Indent = 2;
        tree.Offset = 13;
        tree.Width = 78;
        tree.Style = s.Cmd() == "#UDUMP" ? kUnicodeStyle : kASCIIStyle;
        t->Dump(tree.Branch());
        // The drawing ends its last line, so a blank line parts it from the prompt.
        actor.Send(tree.Render());
      }
      s.SetOk();
    } catch (const std::exception& e) {
      actor.SendBad("Error dumping ", Typed(s), ": ", e.what());
    } catch (...) {
      actor.SendBad("Error dumping ", Typed(s), ": unknown fault");
    }
  }
};

}  // namespace

VESKAR_COMMAND(Dump, "#DUMP", "#UDUMP", "#LDUMP");

}  // namespace veskar::cmd
