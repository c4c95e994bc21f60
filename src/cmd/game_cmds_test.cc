// The commands of leaving, saving and arriving: QUIT, SAVE, /PROMPT, WHO, COMMANDS,
// VERSION, $ACTION and $POOF.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "attr/action.h"
#include "attr/alias.h"
#include "attr/body.h"
#include "attr/exits.h"
#include "attr/health.h"
#include "attr/inventory.h"
#include "attr/locate.h"
#include "attr/name.h"
#include "attr/on_texts.h"
#include "attr/player.h"
#include "attr/reset.h"
#include "attr/slotable.h"
#include "attr/thing.h"
#include "cmd/cmd.h"
#include "cmd/cmd_test_world.h"
#include "cmd/registry.h"
#include "cmd/save.h"
#include "cmd/state.h"
#include "cmd/version.h"
#include "event/event.h"
#include "runtime/runtime.h"
#include "stats/players.h"
#include "support/support.h"
#include "text/text.h"

namespace veskar::cmd {
namespace {

using namespace std::chrono_literals;

const std::string kRed = "\x1b[31m", kGreen = "\x1b[32m", kYellow = "\x1b[33m";
// A plain block starts with the colour reset.
const std::string kOff = "\x1b[0m";
// The brief prompt of a player without health, and the prompt of style none.
const std::string kPrompt = "\n\x1b[35m>", kNoPrompt = "\n\x1b[35m";

// Every write so far, joined, is what Take gives.
using Recorder = test_world::TextRecorder;

struct TestPlayer {
  has::ThingPtr thing;
  std::shared_ptr<Recorder> out;
  std::string Take() const { return out->Take(); }
};

using test_world::Inv;

void Place(const has::ThingPtr& t, has::Inventory* where) {
  where->Add(t);
  where->Enable(t);
}

class GameCmdsTest : public ::testing::Test {
 protected:
  // The commands a test registers go with it.
  RegistryRestorer registry_;

  // The resets and actions the tests set going (an hour long, so none fires) are
  // cancelled on the pool; each test waits for its own to finish.
  static void SetUpTestSuite() { runtime::StartPool(1); }
  static void TearDownTestSuite() { runtime::StopPool(); }

  GameCmdsTest() {
    SetSaver([this](has::Thing& p) {
      saved_.push_back(has::FindName(&p).Name(""));
      return save_ok_;
    });
  }
  ~GameCmdsTest() override {
    SetSaver(nullptr);
    for (TestPlayer* p : {&ann_, &bob_}) {
      stats::Remove(p->thing);
      test_world::Leave(p->thing);
    }
    EXPECT_TRUE(test_support::WaitNoEventPending()) << event::PendingCount() << " events left";
  }

  TestPlayer NewPlayer(const std::string& name) {
    auto out = std::make_shared<Recorder>();
    has::ThingPtr t = test_world::NewPlayerThing(name, out, attr::NewStandardBody());
    Place(t, Inv(here_));
    stats::Add(t);
    return {t, out};
  }

  has::ThingPtr here_ =
      attr::NewThing(attr::NewName("Here"), attr::NewInventory(), attr::NewExits());
  TestPlayer ann_ = NewPlayer("Ann");
  TestPlayer bob_ = NewPlayer("Bob");
  std::vector<std::string> saved_;
  bool save_ok_ = true;
};

// /PROMPT shows and sets the style; the reply itself goes out without a prompt, and a
// word it does not know keeps the style.
TEST_F(GameCmdsTest, PromptStyles) {
  auto& player = dynamic_cast<attr::Player&>(has::FindPlayer(ann_.thing));
  struct Case {
    const char* line;
    const char* reply;
    has::PromptStyle after;
  };
  const Case cases[] = {
      {"/prompt", "Prompt is currently set to brief.", has::StyleBrief},
      {"/PROMPT long", "Prompt set to long.", has::StyleLong},
      {"/PROMPT", "Prompt is currently set to long.", has::StyleLong},
      {"/PROMPT FANCY", "Invalid prompt given.", has::StyleLong},
      {"/PROMPT none", "Prompt set to none.", has::StyleNone},
      {"/PROMPT short", "Prompt set to short.", has::StyleShort},
      {"/PROMPT brief", "Prompt set to brief.", has::StyleBrief},
      {"/PROMPT", "Prompt is currently set to brief.", has::StyleBrief},
  };
  for (const Case& c : cases) {
    Parse(ann_.thing, c.line);
    EXPECT_EQ(ann_.Take(), kYellow + c.reply + (c.after == has::StyleNone ? kNoPrompt : kPrompt))
        << c.line;
    EXPECT_EQ(player.Style(), c.after) << c.line;
  }
  player.SetPromptStyle(7);
  Parse(ann_.thing, "/PROMPT");
  EXPECT_EQ(ann_.Take(), kYellow + "Prompt is currently unknown." + kPrompt);
  EXPECT_EQ(player.Style(), 7);
}

// WHO lists the others in the order they entered, with the count in the right number.
TEST_F(GameCmdsTest, Who) {
  Parse(ann_.thing, "WHO");
  EXPECT_EQ(ann_.Take(), kOff + "Bob\n\nThere is currently 1 other player." + kPrompt);
  EXPECT_EQ(bob_.Take(), "\n" + kYellow + "You see Ann concentrate for a moment." + kPrompt);

  std::vector<has::ThingPtr> more;
  for (const char* name : {"Cy", "Di"}) {
    more.push_back(attr::NewThing(attr::NewName(name)));
    stats::Add(more.back());
  }
  Parse(ann_.thing, "WHO");
  EXPECT_EQ(ann_.Take(), kOff + "Bob\nCy\nDi\n\nThere are currently 3 other players." + kPrompt);
  for (const has::ThingPtr& t : more) stats::Remove(t);

  stats::Remove(bob_.thing);
  Parse(ann_.thing, "WHO");
  EXPECT_EQ(ann_.Take(), kYellow + "You are all alone in this world." + kPrompt);
}

// COMMANDS runs the words down columns padded with hard spaces, leaving out the empty
// word and the scripted and administrator ones.
TEST_F(GameCmdsTest, Commands) {
  Parse(ann_.thing, "COMMANDS");
  std::string out = ann_.Take();
  EXPECT_NE(out.find("/PROMPT"), std::string::npos);
  EXPECT_NE(out.find("QUIT"), std::string::npos);
  for (const char* word : {"CHAT", "EMOTE", ":"}) {
    EXPECT_NE(out.find(word + std::string(text::kHardSpace)), std::string::npos) << word;
  }
  EXPECT_EQ(out.find("$"), std::string::npos);
  EXPECT_EQ(out.find("#"), std::string::npos);

  // Rebuild the layout from the registry and compare.
  std::vector<std::string> words;
  size_t w = 0;
  for (const std::string& word : Words()) {
    if (word.empty() || word[0] == '$' || word[0] == '#') continue;
    words.push_back(word);
    w = std::max(w, word.size());
  }
  size_t cols = 80 / (w + 2), rows = (words.size() + cols - 1) / cols;
  std::string want = kOff;
  for (size_t r = 0; r < rows; ++r) {
    if (r > 0) want += "\n";
    for (size_t c = 0; r + rows * c < words.size(); ++c) {
      const std::string& word = words[r + rows * c];
      want += word;
      for (size_t k = word.size(); k < w + 2; ++k) want += text::kHardSpace;
    }
  }
  EXPECT_EQ(out, want + kPrompt);
}

// The version follows the project's version in the build files, so a release bump
// (or a build directory configured before it) cannot leave VERSION showing an old one.
TEST_F(GameCmdsTest, Version) {
  const std::string expected = "v" VESKAR_PROJECT_VERSION;
  EXPECT_EQ(Version(), expected);
  Parse(ann_.thing, "version");
  EXPECT_EQ(ann_.Take(), kYellow + "Version " + expected + ", built with " +
                             std::string(CompilerName()) + " version " + CompilerVersion() +
                             kPrompt);
}

// A player who cannot be saved is told so; a failed write is reported in red.
TEST_F(GameCmdsTest, Save) {
  Parse(ann_.thing, "SAVE");
  EXPECT_EQ(ann_.Take(), kGreen + "You have been saved." + kPrompt);
  EXPECT_EQ(saved_, std::vector<std::string>{"Ann"});

  save_ok_ = false;
  Parse(ann_.thing, "SAVE");
  EXPECT_EQ(ann_.Take(), kRed + "Oops! There was an error saving. Please notify admin." + kPrompt);

  has::ThingPtr mob = attr::NewThing(attr::NewName("a rat"), attr::NewInventory());
  Place(mob, Inv(here_));
  State s(mob, "SAVE", true);
  s.Run();
  EXPECT_FALSE(s.Ok());
  EXPECT_EQ(saved_.size(), 2u);
  Inv(here_)->Disable(mob);
  Inv(here_)->Remove(mob);
}

// QUIT junks what the player may not keep (taking a wielded thing out of use first),
// keeps a collectable bag but junks what is unique inside it, saves, and leaves the
// world with a farewell to the others; the last output has no prompt.
TEST_F(GameCmdsTest, Quit) {
  has::ThingPtr armoury =
      attr::NewThing(attr::NewName("Armoury"), attr::NewInventory(), attr::NewExits());
  auto unique = [&](const char* name, const char* alias) {
    has::ThingPtr t = attr::NewThing(attr::NewName(name), attr::NewAlias({alias}),
                                     attr::NewReset(1h, 0s, false, false),
                                     attr::NewWieldable({"HAND"}), attr::NewLocate(nullptr));
    has::FindLocate(t).SetOrigin(Inv(armoury));
    return t;
  };
  has::ThingPtr sword = unique("a sword", "SWORD");
  has::ThingPtr gem = unique("a gem", "GEM");
  has::ThingPtr bag = attr::NewThing(attr::NewName("a bag"), attr::NewAlias({"BAG"}),
                                     attr::NewInventory(), attr::NewLocate(nullptr));
  Place(sword, Inv(ann_.thing));
  Place(bag, Inv(ann_.thing));
  Place(gem, Inv(bag));
  has::Body& body = has::FindBody(ann_.thing);
  ASSERT_TRUE(body.Wield(has::FindWieldable(sword)));
  std::string usage = body.Usage(sword);

  Parse(ann_.thing, "QUIT");
  EXPECT_EQ(ann_.Take(), kYellow + "You stop " + usage + " the sword.\n" + kYellow +
                             "You junk the sword.\n" + kYellow + "You junk the gem.\n" + kGreen +
                             "You have been saved.\n" + kGreen + "You leave this world behind." +
                             kNoPrompt);
  EXPECT_EQ(bob_.Take(), "\n" + kYellow +
                             "Ann gives a strangled cry of 'Bye Bye', slowly fades away and is "
                             "gone." +
                             kPrompt);
  EXPECT_EQ(saved_, std::vector<std::string>{"Ann"});
  EXPECT_EQ(has::FindLocate(ann_.thing).Where(), nullptr);
  EXPECT_FALSE(stats::Find(ann_.thing));
  EXPECT_FALSE(body.Using(sword));
  // The unique things wait, disabled, at their origin; the bag stays with the player.
  EXPECT_EQ(Inv(armoury)->Disabled().size(), 2u);
  EXPECT_EQ(Inv(ann_.thing)->Contents(), std::vector<has::ThingPtr>{bag});
  EXPECT_TRUE(Inv(bag)->Empty());
  for (const has::ThingPtr& t : {sword, gem}) has::FindReset(t).Abort();
}

// QUIT never loses a unique thing that belongs in a container without a reset of its
// own: a gem taken out of its chest goes back into the chest (which JUNK keeps while
// the gem is out); a unique bag holding such a chest, with a gem belonging in it, is
// dropped where the player stands instead of being junked; and such a chest carried
// while its pearl lies elsewhere is dropped instead of being kept.
TEST_F(GameCmdsTest, QuitKeepsWhatBelongsInAContainer) {
  has::ThingPtr armoury =
      attr::NewThing(attr::NewName("Armoury"), attr::NewInventory(), attr::NewExits());
  auto chest_with_gem = [](has::Inventory* where) {
    has::ThingPtr chest =
        attr::NewThing(attr::NewName("a chest"), attr::NewInventory(), attr::NewLocate(nullptr));
    has::ThingPtr gem = attr::NewThing(attr::NewName("a gem"), attr::NewLocate(nullptr),
                                       attr::NewReset(1h, 0s, false, false));
    Place(chest, where);
    Place(gem, Inv(chest));
    has::FindLocate(gem).SetOrigin(Inv(chest));
    return std::pair{chest, gem};
  };
  auto [chest, gem] = chest_with_gem(Inv(here_));
  Inv(chest)->Move(gem, Inv(ann_.thing));  // taken out of the chest
  has::ThingPtr bag =
      attr::NewThing(attr::NewName("a bag"), attr::NewInventory(), attr::NewLocate(nullptr),
                     attr::NewReset(1h, 0s, false, false));
  Place(bag, Inv(ann_.thing));
  has::FindLocate(bag).SetOrigin(Inv(armoury));
  auto [inner, jewel] = chest_with_gem(Inv(bag));
  auto [kept, pearl] = chest_with_gem(Inv(ann_.thing));
  Inv(kept)->Move(pearl, Inv(here_));  // carried, while its pearl lies on the floor

  Parse(ann_.thing, "QUIT");
  EXPECT_EQ(ann_.Take(), kYellow + "You junk the gem.\n" + kYellow + "You drop the bag.\n" +
                             kYellow + "You drop the chest.\n" + kGreen + "You have been saved.\n" +
                             kGreen + "You leave this world behind." + kNoPrompt);
  EXPECT_EQ(Inv(chest)->Disabled(), std::vector<has::ThingPtr>{gem});
  EXPECT_TRUE(dynamic_cast<attr::Reset&>(has::FindReset(gem)).Timer().Pending());
  EXPECT_FALSE(chest->Freed());
  EXPECT_EQ(has::FindLocate(bag).Where(), Inv(here_));
  EXPECT_EQ(Inv(bag)->Contents(), std::vector<has::ThingPtr>{inner});
  EXPECT_EQ(Inv(inner)->Contents(), std::vector<has::ThingPtr>{jewel});
  EXPECT_EQ(has::FindLocate(kept).Where(), Inv(here_));
  EXPECT_TRUE(Inv(ann_.thing)->Empty());
  has::FindReset(gem).Abort();
  for (const has::ThingPtr& t : {bag, chest, kept, pearl}) {
    Inv(here_)->Disable(t);
    Inv(here_)->Remove(t);
    t->Free();
  }
}

// A unique mobile killed while it carries such a chest, its gem lying elsewhere, puts
// the chest down where it falls, as a player quitting does (the killing blow makes it
// QUIT), and goes home; the gem keeps its way back.
TEST_F(GameCmdsTest, KilledMobileDropsAChestWhoseGemIsElsewhere) {
  has::ThingPtr rat =
      attr::NewThing(attr::NewName("a rat"), attr::NewAlias({"rat"}), attr::NewInventory(),
                     attr::NewLocate(nullptr), attr::NewHealth(5, 10, 0, 0s),
                     attr::NewReset(1h, 0s, false, false));
  Place(rat, Inv(here_));
  has::FindLocate(rat).SetOrigin(Inv(here_));
  has::ThingPtr chest =
      attr::NewThing(attr::NewName("a chest"), attr::NewInventory(), attr::NewLocate(nullptr));
  has::ThingPtr gem = attr::NewThing(attr::NewName("a gem"), attr::NewLocate(nullptr),
                                     attr::NewReset(1h, 0s, false, false));
  Place(chest, Inv(rat));
  Place(gem, Inv(here_));
  has::FindLocate(gem).SetOrigin(Inv(chest));

  Parse(ann_.thing, "HIT rat");
  EXPECT_NE(ann_.Take().find("You killed the rat!"), std::string::npos);
  EXPECT_FALSE(chest->Freed());
  EXPECT_EQ(has::FindLocate(chest).Where(), Inv(here_));
  EXPECT_EQ(has::FindLocate(gem).Origin(), Inv(chest));
  EXPECT_EQ(Inv(here_)->SearchDisabled(rat->UID()), rat);  // home, waiting for its reset
  has::FindReset(rat).Abort();
  for (const has::ThingPtr& t : {rat, chest, gem}) {
    Inv(here_)->Disable(t);
    Inv(here_)->Remove(t);
    t->Free();
  }
}

// A disabled thing carried keeps the time left of its reset: QUIT suspends it.
TEST_F(GameCmdsTest, QuitSuspendsCarriedResets) {
  has::ThingPtr box =
      attr::NewThing(attr::NewName("a box"), attr::NewInventory(), attr::NewLocate(nullptr));
  has::ThingPtr coin = attr::NewThing(attr::NewName("a coin"), attr::NewLocate(nullptr),
                                      attr::NewReset(1h, 0s, false, false));
  Place(box, Inv(ann_.thing));
  Inv(box)->Add(coin);  // added disabled
  has::FindLocate(coin).SetOrigin(Inv(box));
  has::FindReset(coin).Reset();
  auto* reset = dynamic_cast<attr::Reset*>(&has::FindReset(coin));
  ASSERT_NE(reset, nullptr);
  ASSERT_TRUE(reset->Timer().Pending());
  Parse(ann_.thing, "QUIT");
  EXPECT_EQ(Inv(box)->Disabled(), std::vector<has::ThingPtr>{coin});
  EXPECT_FALSE(reset->Timer().Pending());
  EXPECT_GT(reset->Timer().DueIn(), 59min);
  EXPECT_LE(reset->Timer().DueIn(), 1h);
}

// $POOF announces the arrival to the others and lets only the player look; a player
// cannot type it.
TEST_F(GameCmdsTest, Poof) {
  if (FindHandler("LOOK") == nullptr) {
    AddHandler(
        [](State& s) {
          s.Msg().Actor().SendInfo(has::FindName(s.Where()->Parent()).Name(""));
          s.Msg().Observer().SendInfo("starts looking around.");
          s.SetOk();
        },
        {"LOOK"});
  }
  EXPECT_EQ(Script(ann_.thing, "$POOF"), "$POOF");
  EXPECT_NE(ann_.Take().find("Here"), std::string::npos);
  EXPECT_EQ(bob_.Take(), "\n" + kGreen +
                             "There is a cloud of smoke from which Ann emerges coughing and "
                             "spluttering." +
                             kPrompt);
  Parse(ann_.thing, "$POOF");
  EXPECT_EQ(ann_.Take(), kRed + "Ehh?" + kPrompt);
  EXPECT_EQ(bob_.Take(), "");
}

// $ACTION runs its text, in the case given, as the actor's command that everybody
// hears, and arranges the actor's next action in the run that completes (here the
// text's command asks for another lock first).
TEST_F(GameCmdsTest, Action) {
  has::ThingPtr yard =
      attr::NewThing(attr::NewName("Yard"), attr::NewInventory(), attr::NewExits());
  AddHandler(
      [yard](State& s) {
        if (!s.CanLock(Inv(yard))) {
          s.AddLock(Inv(yard));
          return;
        }
        s.Msg().Observer().SendInfo(has::FindName(s.Actor()).Name(""),
                                    " says: ", State::JoinWords({s.Input()[0], s.Input()[1]}));
        s.SetOk();
      },
      {"TGAMESAY"});
  has::ThingPtr rat = attr::NewThing(attr::NewName("the rat"), attr::NewAction(1h, 0s),
                                     attr::NewOnAction({"tgamesay Hello There"}));
  Place(rat, Inv(here_));
  auto& action = dynamic_cast<attr::Action&>(has::FindAction(rat));
  ASSERT_FALSE(action.Timer().Pending());

  Script(rat, "$ACTION tgamesay Hello There");
  EXPECT_EQ(ann_.Take(), "\n" + kYellow + "the rat says: Hello There" + kPrompt);
  EXPECT_TRUE(action.Timer().Pending());
  action.Abort();
  Inv(here_)->Disable(rat);
  Inv(here_)->Remove(rat);
}

}  // namespace
}  // namespace veskar::cmd
