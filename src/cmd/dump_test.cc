#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cmd/admin_test.h"

namespace veskar::cmd {
namespace {

using admin_test::Red;
using admin_test::Reply;
using test_world::kPrompt;

// An administrator with #DUMP allowed in a room (alias ROOM) holding a ball, with a
// hidden (disabled) coin in the room and a bag (holding a pin) carried.
class DumpTest : public admin_test::AdminTest {
 protected:
  DumpTest() {
    config::Debug.AllowDump = true;
    has::Inventory& inv = has::FindInventory(room_);
    for (const has::ThingPtr& t : {admin_, ball_, coin_}) inv.Add(t);
    for (const has::ThingPtr& t : {admin_, ball_}) inv.Enable(t);
    has::FindInventory(admin_).Add(bag_);
    has::FindInventory(admin_).Enable(bag_);
    has::FindInventory(bag_).Add(pin_);
    has::FindInventory(bag_).Enable(pin_);
  }
  ~DumpTest() override {
    room_->Free();
    admin_->Free();
  }

  static has::ThingPtr Item(std::string name, std::string alias) {
    return attr::NewThing(attr::NewName(std::move(name)), attr::NewAlias({std::move(alias)}));
  }

  // What #DUMP should show of t: its own dump drawn with the given style.
  static std::string Drawing(const has::ThingPtr& t, std::string style) {
    text::tree::Tree tree;
    tree.Indent = 2;
    tree.Offset = 13;
    tree.Width = 78;
    tree.Style = std::move(style);
    t->Dump(tree.Branch());
    return tree.Render();  // its last line ended, so the prompt follows a blank line
  }

  has::ThingPtr room_ = attr::NewThing(attr::NewName("Room"), attr::NewAlias({"room"}),
                                       attr::NewInventory(), attr::NewExits());
  has::ThingPtr ball_ = Item("a ball", "ball");
  has::ThingPtr coin_ = Item("a coin", "coin");
  has::ThingPtr bag_ =
      attr::NewThing(attr::NewName("a bag"), attr::NewAlias({"bag"}), attr::NewInventory());
  has::ThingPtr pin_ = Item("a pin", "pin");
};

std::string Plain(std::string_view s) { return Reply("\x1b[0m", s); }

// Without Debug.AllowDump, and for a player who is not an administrator, all three
// words are refused alike and nothing is logged.
TEST_F(DumpTest, RefusedUnlessAllowed) {
  for (bool allowed : {false, true}) {
    config::Debug.AllowDump = allowed;
    SetAdmins(AdminsFor(allowed));
    for (const char* line : {"#DUMP ball", "#UDUMP", "#LDUMP room"}) {
      EXPECT_EQ(Run(line),
                Red("The #DUMP, #UDUMP and #LDUMP commands are not available. Server not "
                    "running with configuration option Debug.AllowDump=true"))
          << line << " allowed " << allowed;
    }
  }
  EXPECT_EQ(log_.find("#LDUMP"), std::string::npos);
}

// Each place a thing is looked for, in order; a disabled item and the location itself
// are found, and #DUMP draws in ASCII while #UDUMP uses box-drawing characters.
TEST_F(DumpTest, FindsAndDraws) {
  const std::string ascii = "|-|`\u2420", boxes = "\u2502\u2500\u251c\u2514\u2420";
  struct Case {
    const char* line;
    has::ThingPtr thing;
    std::string style;
  };
  const Case cases[] = {
      {"#DUMP ball", ball_, ascii}, {"#dump the coin", coin_, ascii}, {"#UDUMP bag", bag_, boxes},
      {"#DUMP room", room_, ascii}, {"#UDUMP ROOM", room_, boxes},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.line), Plain(Drawing(c.thing, c.style))) << c.line;
  // The carried bag's drawing shows what it holds, in box-drawing characters.
  const std::string bag = Drawing(bag_, boxes);
  EXPECT_NE(bag.find("a pin"), std::string::npos) << bag;
  EXPECT_NE(bag.find("\u2514"), std::string::npos) << bag;
  EXPECT_EQ(Drawing(room_, ascii).find("\u2500"), std::string::npos);
}

TEST_F(DumpTest, NothingToDump) {
  EXPECT_EQ(Run("#DUMP"), Plain("What do you want to dump?"));
  EXPECT_EQ(Run("#DUMP pin"), Plain("There is nothing with alias 'PIN' to dump."));
  EXPECT_EQ(Run("#DUMP ann"), Plain(Drawing(admin_, "|-|`\u2420")));
}

// #LDUMP writes the dump to the log, labelled, and shows the actor nothing but a prompt.
TEST_F(DumpTest, ToLog) {
  EXPECT_EQ(Run("#LDUMP ball"), std::string(kPrompt));
  EXPECT_NE(log_.find("\"#LDUMP\""), std::string::npos) << log_;
  EXPECT_NE(log_.find("a ball"), std::string::npos) << log_;
}

// A location acting from nowhere finds only itself.
TEST_F(DumpTest, ActorNowhere) {
  Script(room_, "#LDUMP room");
  EXPECT_NE(log_.find("Room"), std::string::npos) << log_;
}

}  // namespace
}  // namespace veskar::cmd
