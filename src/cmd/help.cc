// HELP: the commands a player may type, in groups with one line each, and, for one
// command, its forms with an example of each.
//
// The texts live in one table here, not in the handlers: a command's words may be
// registered by several files, and the help of a group reads best written together.
//
// Thread safety: the table is constant; the handler keeps no state.

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

#include "cmd/registry.h"
#include "cmd/state.h"
#include "text/text.h"

namespace veskar::cmd {
namespace {

// One form of a command and an example of it.
struct Form {
  std::string_view form;
  std::string_view example;
};

// The help of one command.
struct Topic {
  std::string_view group;  // the heading of its group; the first topic of a group has it
  std::string_view title;  // the words shown in the list, for example "LOOK, L"
  std::string_view line;   // what it does, in one line
  std::initializer_list<std::string_view> words;  // every word HELP knows it by
  std::initializer_list<Form> forms;
  std::string_view note;  // a further hint, or empty
};

// Things are named by the words seen in their names; these forms work wherever a
// command takes a thing.
constexpr std::string_view kNaming =
    "Name a thing by a word of its name, with more words to tell like things apart "
    "(RED BALL), a number to pick one of several (2ND BALL), a count or a range "
    "(3 COIN, 2-4 COIN) or ALL.";

const Topic kTopics[] = {
    {"Looking",
     "LOOK, L",
     "where you are: its exits, who and what is here",
     {"LOOK", "L"},
     {{"LOOK", "L"}},
     ""},
    {"",
     "EXAMINE",
     "look closely at something or someone",
     {"EXAMINE", "EXAM"},
     {{"EXAMINE thing", "EXAMINE RED BALL"}, {"EXAMINE player", "EXAMINE ALICE"}},
     kNaming},
    {"", "READ", "read the writing on something", {"READ"}, {{"READ thing", "READ SIGN"}}, ""},
    {"",
     "INVENTORY, I",
     "list what you are carrying",
     {"INVENTORY", "INV", "I"},
     {{"INVENTORY", "I"}},
     ""},
    {"",
     "WHICH",
     "tell which things the words name: carried or here",
     {"WHICH"},
     {{"WHICH thing...", "WHICH BALL"}},
     ""},
    {"Moving",
     "N, S, E, W, U, D",
     "go that way (also NE, NW, SE and SW)",
     {"N",     "NE",        "E",    "SE",        "S",         "SW",   "W",
      "NW",    "U",         "D",    "NORTH",     "NORTHEAST", "EAST", "SOUTHEAST",
      "SOUTH", "SOUTHWEST", "WEST", "NORTHWEST", "UP",        "DOWN"},
     {{"direction", "N"}, {"direction in full", "NORTHEAST"}},
     "The exits of where you are are shown by LOOK."},
    {"",
     "OPEN, CLOSE",
     "open or close a door",
     {"OPEN", "CLOSE"},
     {{"OPEN door", "OPEN DOOR"}, {"CLOSE door", "CLOSE GATE"}},
     ""},
    {"Carrying",
     "GET",
     "pick up things from where you are",
     {"GET"},
     {{"GET thing...", "GET BALL COIN"}, {"GET ALL thing", "GET ALL BALL"}},
     kNaming},
    {"",
     "DROP",
     "put down things you carry",
     {"DROP"},
     {{"DROP thing...", "DROP BALL"}, {"DROP ALL thing", "DROP ALL COIN"}},
     kNaming},
    {"",
     "PUT",
     "put things into a container",
     {"PUT"},
     {{"PUT thing... INTO container", "PUT COIN INTO BAG"},
      {"PUT ALL thing INTO container", "PUT ALL COIN INTO BAG"}},
     kNaming},
    {"",
     "TAKE",
     "take things out of a container",
     {"TAKE"},
     {{"TAKE thing... FROM container", "TAKE 2ND COIN FROM BAG"},
      {"TAKE ALL thing FROM container", "TAKE ALL COIN FROM BAG"}},
     kNaming},
    {"",
     "JUNK",
     "destroy something and all it holds",
     {"JUNK"},
     {{"JUNK thing", "JUNK OLD BOOT"}},
     "A thing the world holds only one of comes back where it belongs, in time."},
    {"Equipment",
     "HOLD",
     "hold something in your hands",
     {"HOLD"},
     {{"HOLD thing...", "HOLD TORCH"}},
     ""},
    {"", "WEAR", "wear something", {"WEAR"}, {{"WEAR thing...", "WEAR CLOAK"}}, ""},
    {"", "WIELD", "wield a weapon", {"WIELD"}, {{"WIELD thing...", "WIELD SWORD"}}, ""},
    {"",
     "REMOVE",
     "stop holding, wearing or wielding something",
     {"REMOVE"},
     {{"REMOVE thing...", "REMOVE CLOAK"}},
     ""},
    {"Talking",
     "SAY, \"",
     "say something to everybody here",
     {"SAY", "\""},
     {{"SAY text", "SAY hello"}, {"\" text", "\" hello"}},
     "Those one move away hear that somebody is talking."},
    {"",
     "TELL, TALK",
     "say something to one player here",
     {"TELL", "TALK"},
     {{"TELL player text", "TELL ALICE hello"}, {"TALK TO player text", "TALK TO ALICE hello"}},
     ""},
    {"",
     "WHISPER",
     "say something only one player here hears",
     {"WHISPER"},
     {{"WHISPER player text", "WHISPER ALICE the key is under the mat"}},
     ""},
    {"",
     "SHOUT",
     "shout something that carries two moves away",
     {"SHOUT"},
     {{"SHOUT text", "SHOUT help!"}},
     ""},
    {"",
     "SNEEZE",
     "sneeze, loud enough to be heard nearby",
     {"SNEEZE"},
     {{"SNEEZE", "SNEEZE"}},
     ""},
    {"",
     "EMOTE, :",
     "act something out for everybody here to see",
     {"EMOTE", ":"},
     {{"EMOTE text", "EMOTE waves cheerfully"}, {": text", ": grins"}},
     "Everybody here, you too, sees your name and the text: Alice waves cheerfully."},
    {"",
     "CHAT",
     "talk to everybody in the game, wherever they are",
     {"CHAT"},
     {{"CHAT text", "CHAT anyone for the Tor?"}, {"CHAT OFF", "CHAT OFF"}, {"CHAT ON", "CHAT ON"}},
     "CHAT OFF stops you hearing the channel until CHAT ON; your character keeps the "
     "setting. Nobody in a crowd hears it."},
    {"Fighting",
     "HIT",
     "attack someone or something",
     {"HIT"},
     {{"HIT target", "HIT RAT"}},
     "Health comes back slowly with time. A player killed leaves the game and keeps only "
     "what is theirs for good."},
    {"The game",
     "QUIT",
     "save and leave the game for the menu",
     {"QUIT"},
     {{"QUIT", "QUIT"}},
     "Things that belong to the world are given back to it when you leave."},
    {"", "SAVE", "save your character now", {"SAVE"}, {{"SAVE", "SAVE"}}, ""},
    {"", "WHO", "list the other players in the game", {"WHO"}, {{"WHO", "WHO"}}, ""},
    {"",
     "/PROMPT",
     "choose how much your prompt shows",
     {"/PROMPT"},
     {{"/PROMPT", "/PROMPT"}, {"/PROMPT NONE, BRIEF, SHORT or LONG", "/PROMPT LONG"}},
     "Alone it tells the style in use."},
    {"", "COMMANDS", "list every command word", {"COMMANDS"}, {{"COMMANDS", "COMMANDS"}}, ""},
    {"", "VERSION", "show the server's version", {"VERSION"}, {{"VERSION", "VERSION"}}, ""},
    {"",
     "HELP",
     "this list, or more about one command",
     {"HELP"},
     {{"HELP", "HELP"}, {"HELP command", "HELP TAKE"}},
     ""},
};

const Topic* FindTopic(std::string_view word) {
  for (const Topic& t : kTopics) {
    if (std::find(t.words.begin(), t.words.end(), word) != t.words.end()) return &t;
  }
  return nullptr;
}

// s padded with hard spaces (which folding keeps) to width columns, plus two.
std::string Column(std::string_view s, size_t width) {
  std::string out(s);
  for (size_t n = s.size(); n < width + 2; ++n) out += text::kHardSpace;
  return out;
}

class Help final : public Handler {
 public:
  void Process(State& s) const override {
    auto& actor = s.Msg().Actor();
    if (s.Words().empty()) {
      size_t group = 0, title = 0;
      for (const Topic& t : kTopics) {
        group = std::max(group, t.group.size());
        title = std::max(title, t.title.size());
      }
      actor.SendInfo("Commands, by what they are for (HELP and a command for more):");
      for (const Topic& t : kTopics) {
        actor.SendInfo(Column(t.group, group), Column(t.title, title), t.line);
      }
      s.SetOk();
      return;
    }
    const std::string& word = s.Words().front();
    const Topic* t = FindTopic(word);
    if (t == nullptr) {
      actor.SendBad("There is no help for '", word, "'. HELP lists the commands.");
      return;
    }
    size_t form = 0;
    for (const Form& f : t->forms) form = std::max(form, f.form.size());
    actor.SendInfo(t->title, ": ", t->line, ".");
    for (const Form& f : t->forms) {
      actor.SendInfo(text::kHardSpace, text::kHardSpace, Column(f.form, form),
                     "for example: ", f.example);
    }
    if (!t->note.empty()) actor.SendInfo(t->note);
    s.SetOk();
  }
};

}  // namespace

VESKAR_COMMAND(Help, "HELP");

}  // namespace veskar::cmd
