#include "attr/player.h"

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "attr/health.h"
#include "attr/init.h"
#include "attr/name.h"
#include "attr/thing.h"
#include "has/thing.h"
#include "has/writer.h"
#include "log/log.h"
#include "recordjar/recordjar.h"
#include "text/text.h"
#include "text/tree/tree.h"

namespace veskar::attr {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

// A connection's writer that keeps every write; once closed it drops them and
// reports 0, as a client does after its connection has ended.
class FakeWriter final : public has::Writer {
 public:
  size_t Write(std::string_view data) override {
    if (closed) return 0;
    writes.emplace_back(data);
    return data.size();
  }
  std::vector<std::string> writes;
  bool closed = false;
};

constexpr std::string_view kMagenta = "\x1b[35m";

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { Init(); }

  // A player thing writing to writer_, with the given attributes before the Player.
  has::ThingPtr MakePlayer(std::vector<has::AttributePtr> attrs = {}) {
    attrs.push_back(NewPlayer(writer_));
    return NewThing(std::move(attrs));
  }

  std::shared_ptr<FakeWriter> writer_ = std::make_shared<FakeWriter>();
};

// Each style's prompt ends every write; the health part comes from the parent's
// Health, and a player without one sees only the magenta ">".
TEST_F(PlayerTest, PromptStyles) {
  struct Case {
    has::PromptStyle style;
    bool health;
    std::string want;
  };
  const std::string m(kMagenta);
  const Case cases[] = {
      {has::StyleNone, true, m},
      {has::StyleBrief, true, m + ">"},
      {has::StyleShort, true, m + "H:\x1b[33m\u24207" + m + ">"},
      {has::StyleLong, true, m + "Health: \x1b[33m\u24207" + m + "/10 >"},
      {4, true, m + "\x1b[33m\u24207" + m + ">"},  // a higher style has no label
      {has::StyleNone, false, m},
      {has::StyleBrief, false, m + ">"},
      {has::StyleShort, false, m + ">"},
      {has::StyleLong, false, m + ">"},
  };
  for (const Case& c : cases) {
    std::vector<has::AttributePtr> attrs;
    if (c.health) attrs.push_back(NewHealth(7, 10, 2, std::chrono::seconds(10)));
    has::ThingPtr t = MakePlayer(std::move(attrs));
    has::Player& p = has::FindPlayer(t);
    p.SetPromptStyle(c.style);
    writer_->writes.clear();
    EXPECT_EQ(p.Write("Hi.\n"), 4 + c.want.size());
    EXPECT_THAT(writer_->writes, ElementsAre("Hi.\n" + c.want))
        << "style " << c.style << (c.health ? " with health" : "");
  }
}

// A new player has the brief prompt; SetPromptStyle hands back the previous style.
TEST_F(PlayerTest, SetPromptStyleReturnsPrevious) {
  has::ThingPtr t = MakePlayer();
  has::Player& p = has::FindPlayer(t);
  EXPECT_EQ(p.SetPromptStyle(has::StyleShort), has::StyleBrief);
  EXPECT_EQ(p.SetPromptStyle(has::StyleLong), has::StyleShort);
  EXPECT_EQ(has::FindPlayer(NewThing()).SetPromptStyle(has::StyleLong), has::StyleNone);
}

// The player does not keep its connection alive, and nothing is written once the
// connection has ended, the writer is gone or the player was freed.
TEST_F(PlayerTest, WritesAfterTheConnectionAreDropped) {
  has::ThingPtr t = MakePlayer();
  EXPECT_EQ(writer_.use_count(), 1);

  writer_->closed = true;  // the connection ended: the client reports 0
  EXPECT_EQ(has::FindPlayer(t).Write("lost"), 0u);
  writer_->closed = false;

  std::weak_ptr<FakeWriter> gone = writer_;
  writer_.reset();  // the client is destroyed
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(has::FindPlayer(t).Write("lost"), 0u);

  auto writer = std::make_shared<FakeWriter>();
  auto freed = NewThing(NewPlayer(writer));
  has::Player& p = has::FindPlayer(freed);
  freed->Free();  // the attribute stays allocated while the thing is held
  EXPECT_EQ(p.Write("lost"), 0u);
  EXPECT_THAT(writer->writes, IsEmpty());

  EXPECT_EQ(has::FindPlayer(NewThing()).Write("nobody"), 0u);  // absent: nothing
}

// JUNK and PUTIN aimed at a player are refused, whichever comes first wins, with the
// player's name made definite (and capitalised at the start of a sentence).
TEST_F(PlayerTest, Vetoes) {
  struct Case {
    std::string name;  // empty: no Name attribute
    std::vector<std::string> cmds;
    std::string command;  // empty: no veto
    std::string message;
  };
  const Case cases[] = {
      {"Diddymus", {"PUT", "PUTIN"}, "PUTIN", "You can't put anything into Diddymus!"},
      {"Diddymus", {"JUNK"}, "JUNK", "Diddymus does not want to be junked!"},
      {"Diddymus", {"GET"}, "", ""},
      {"Diddymus", {}, "", ""},
      {"Diddymus", {"PUTIN", "JUNK"}, "PUTIN", "You can't put anything into Diddymus!"},
      {"Diddymus", {"junk"}, "", ""},  // command words come upper-cased
      {"an elf", {"JUNK"}, "JUNK", "The elf does not want to be junked!"},
      {"an elf", {"PUTIN"}, "PUTIN", "You can't put anything into the elf!"},
      {"", {"JUNK"}, "JUNK", "Someone does not want to be junked!"},
      {"", {"PUTIN"}, "PUTIN", "You can't put anything into Someone!"},
  };
  for (const Case& c : cases) {
    std::vector<has::AttributePtr> attrs;
    if (!c.name.empty()) attrs.push_back(NewName(c.name));
    has::ThingPtr t = MakePlayer(std::move(attrs));
    has::VetoPtr v = has::FindPlayer(t).As<has::Vetoes>()->Check(nullptr, c.cmds);
    if (c.command.empty()) {
      EXPECT_EQ(v, nullptr) << ::testing::PrintToString(c.cmds);
      continue;
    }
    ASSERT_NE(v, nullptr) << ::testing::PrintToString(c.cmds);
    EXPECT_EQ(v->Command(), c.command);
    EXPECT_EQ(v->Message(), c.message);
  }
  // The player is found among the thing's vetoes.
  has::ThingPtr t = MakePlayer();
  EXPECT_NE(has::FindVetoes(t).Check(nullptr, {"JUNK"}), nullptr);
}

// The account record: trimmed texts and an RFC 1123 creation time, read back from a
// record with upper-case field names as the file reader gives them.
TEST_F(PlayerTest, AccountRecord) {
  Account a{" 0123456789abcdef0123456789abcdef ", "digest==\n", " salt!~ ",
            std::chrono::sys_seconds(std::chrono::seconds(1136214245))};
  recordjar::Record r = a.Marshal();
  EXPECT_EQ(r, (recordjar::Record{{"account", "0123456789abcdef0123456789abcdef"},
                                  {"password", "digest=="},
                                  {"salt", "salt!~"},
                                  {"created", "Mon, 02 Jan 2006 15:04:05 +0000"}}));

  Account back = Account::Unmarshal(r);
  EXPECT_EQ(back.account, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(back.password, "digest==");
  EXPECT_EQ(back.salt, "salt!~");
  EXPECT_EQ(back.created, a.created);

  recordjar::Jar jar;
  jar.push_back(r);
  std::ostringstream out;
  jar.Write(out, "description", {});
  std::istringstream in(out.str());
  recordjar::Jar read = recordjar::Read(in, "description");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(Account::Unmarshal(read[0]), back);

  // A missing creation time becomes the time of reading.
  auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  Account none = Account::Unmarshal({{"ACCOUNT", "key"}});
  EXPECT_EQ(none.account, "key");
  EXPECT_THAT(none.password, IsEmpty());
  EXPECT_GE(none.created, before);
}

// CHAT OFF is kept in the account record and read back; a player who never switched
// the channel off has no such field, so older files read as before.
TEST_F(PlayerTest, ChatSettingIsSaved) {
  Account a{"key", "digest", "salt", std::chrono::sys_seconds(std::chrono::seconds(0))};
  auto owned = NewPlayer(writer_, a);
  Player* raw = owned.get();
  has::ThingPtr t = NewThing(std::move(owned));
  EXPECT_TRUE(raw->Chat());
  EXPECT_EQ(raw->MarshalAccount().count("chat"), 0u);
  EXPECT_TRUE(raw->SetChat(false));
  EXPECT_FALSE(raw->SetChat(false));
  recordjar::Record saved = raw->MarshalAccount();
  EXPECT_EQ(saved["chat"], "FALSE");
  // The file reader gives upper-case field names.
  recordjar::Record read;
  for (const auto& [k, v] : saved) read[text::ToUpper(k)] = v;
  Account back = Account::Unmarshal(read);
  EXPECT_FALSE(back.chat);
  EXPECT_FALSE(NewPlayer(writer_, back)->Chat());
  EXPECT_TRUE(Account::Unmarshal({{"ACCOUNT", "key"}}).chat);
  EXPECT_FALSE(has::FindPlayer(NewThing()).Chat());  // no player hears nothing
}

// The player hands its account to the save; copies keep the writer and the style but
// not the account; the player is never written to or read from a thing record.
TEST_F(PlayerTest, AccountCopyAndRecords) {
  Account a{"key", "digest", "salt", std::chrono::sys_seconds(std::chrono::seconds(0))};
  auto owned = NewPlayer(writer_, a);
  Player* raw = owned.get();
  has::ThingPtr t = NewThing(std::move(owned));
  EXPECT_EQ(raw->AccountData(), a);
  EXPECT_EQ(has::FindPlayer(t).MarshalAccount(), a.Marshal());
  EXPECT_THAT(has::FindPlayer(NewThing()).MarshalAccount(), IsEmpty());

  raw->SetPromptStyle(has::StyleNone);
  has::AttributePtr copy = raw->Copy();
  auto* p = dynamic_cast<Player*>(copy.get());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->AccountData(), Account{});
  EXPECT_EQ(p->Style(), has::StyleNone);
  EXPECT_EQ(p->Write("x"), 1 + kMagenta.size());  // the same writer
  EXPECT_THAT(writer_->writes, ElementsAre("x" + std::string(kMagenta)));

  EXPECT_EQ(raw->Marshal(), (std::pair<std::string, std::string>{}));
  EXPECT_EQ(Player::Decode("anything"), nullptr);
  EXPECT_FALSE(t->Collectable());
  EXPECT_EQ(t->Marshal().count("player"), 0u);

  // PLAYER is accepted in a record, builds nothing and is not reported as unknown.
  std::vector<std::string> lines;
  log::SetSink([&lines](std::string_view line) { lines.emplace_back(line); });
  auto from = NewThing();
  from->Unmarshal(-1, {{"PLAYER", ""}});
  log::SetSink(nullptr);
  EXPECT_THAT(lines, IsEmpty());
  EXPECT_FALSE(has::FindPlayer(from).Found());
}

TEST_F(PlayerTest, Dump) {
  has::ThingPtr t = MakePlayer();
  text::tree::Tree tree;
  has::FindPlayer(t).Dump(tree.Branch());
  EXPECT_THAT(tree.Render(), MatchesRegex(".*0x[0-9a-f]+ \\*attr\\.Player\n"));
}

}  // namespace
}  // namespace veskar::attr
