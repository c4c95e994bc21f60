// Entering the game from the menu, playing, and leaving it by QUIT or by the
// connection closing.

#include "frontend/game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "attr/exits.h"
#include "attr/init.h"
#include "attr/inventory.h"
#include "attr/locate.h"
#include "attr/name.h"
#include "attr/player.h"
#include "attr/reset.h"
#include "attr/start.h"
#include "attr/thing.h"
#include "cmd/registry.h"
#include "cmd/save.h"
#include "cmd/state.h"
#include "config/config.h"
#include "frontend/accounts.h"
#include "frontend/crypto.h"
#include "frontend/data_dir_test.h"
#include "frontend/frontend.h"
#include "frontend/player_file.h"
#include "frontend/save_writer.h"
#include "frontend/test_loop.h"
#include "log/log.h"
#include "stats/players.h"

namespace veskar::frontend {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kMenuText(kMenu);

class FakeOutput : public has::Writer {
 public:
  size_t Write(std::string_view data) override {
    std::lock_guard lock(mu_);
    writes_ += data;
    return data.size();
  }
  std::string Take() {
    std::lock_guard lock(mu_);
    return std::exchange(writes_, {});
  }

 private:
  std::mutex mu_;
  std::string writes_;
};

// One connection, driven line by line, whose player has made an account and stands
// at the menu.
struct Conn {
  Conn(uint64_t seq, const std::string& id, const std::string& name)
      : out(std::make_shared<FakeOutput>()),
        fe(std::make_unique<FrontEnd>(log::NewConn(seq), out, loop.Poster())) {
    for (const std::string& line : {std::string(), std::string(), id, std::string("password12"),
                                    std::string("password12"), name, std::string("f")}) {
      Say(line);
    }
    out->Take();
  }
  // The reply to line, with a SAVE's once its player file is written.
  std::string Say(std::string line) {
    open = fe->Parse(line);
    loop.Settle();
    return out->Take();
  }
  FrontEnd& F() { return static_cast<FrontEnd&>(*fe); }
  const has::ThingPtr& Player() { return F().Player(); }
  TestLoop loop;
  std::shared_ptr<FakeOutput> out;
  std::unique_ptr<comms::FrontEnd> fe;
  bool open = true;
};

bool Contains(const std::string& s, std::string_view part) {
  return s.find(part) != std::string::npos;
}

const std::string kSmoke =
    "There is a cloud of smoke from which Ann emerges coughing and spluttering.";
const std::string kBye = "Ann gives a strangled cry of 'Bye Bye', slowly fades away and is gone.";

// A data directory, a start location and the player file writer installed.
class GameTest : public DataDirTest {
 protected:
  GameTest() : DataDirTest("veskar-game") {}
  void SetUp() override {
    DataDirTest::SetUp();
    if (HasFatalFailure()) return;
    attr::Init();
    Init();
    log::SetSink([this](std::string_view line) {
      std::lock_guard lock(mu_);
      log_.emplace_back(line);
    });
    // Until the real LOOK is linked, a stand-in that shows the location's name.
    if (cmd::FindHandler("LOOK") == nullptr) {
      cmd::AddHandler(
          [](cmd::State& s) {
            s.Msg().Actor().SendInfo(has::FindName(s.Where()->Parent()).Name(""));
            s.SetOk();
          },
          {"LOOK"});
    }
    hall_ = attr::NewThing(attr::NewName("The Hall"), attr::NewInventory(), attr::NewExits(),
                           attr::NewStart());
  }
  void TearDown() override {
    WaitWritesForTesting();  // the last players' files, saved as they quit
    hall_->Free();           // leaves the registry of start locations
    log::SetSink(nullptr);
    DataDirTest::TearDown();
  }
  size_t CountLogged(std::string_view part) {
    std::lock_guard lock(mu_);
    return std::count_if(log_.begin(), log_.end(),
                         [&](const std::string& l) { return Contains(l, part); });
  }
  has::Inventory* Hall() { return &has::FindInventory(hall_); }

  std::mutex mu_;
  std::vector<std::string> log_;
  has::ThingPtr hall_;
};

// Entering puts the player at the start location with the short prompt and shows its
// arrival to the others; lines are commands; QUIT saves, says goodbye and brings the
// menu at once; entering again works the same way.
TEST_F(GameTest, EnterPlayQuitAndEnterAgain) {
  Conn bob(1, "BobAccount", "Bob");
  Conn ann(2, "AnnAccount", "Ann");
  EXPECT_TRUE(Contains(bob.Say("1"), "The Hall"));
  auto& style = dynamic_cast<attr::Player&>(has::FindPlayer(ann.Player()));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::string arrival = ann.Say("1");
    EXPECT_TRUE(Contains(arrival, "The Hall"));
    EXPECT_FALSE(Contains(arrival, "Main Menu"));
    EXPECT_EQ(has::FindLocate(ann.Player()).Where(), Hall());
    EXPECT_TRUE(stats::Find(ann.Player()));
    EXPECT_EQ(style.Style(), has::StyleShort);
    EXPECT_TRUE(Contains(bob.out->Take(), kSmoke));

    std::string who = ann.Say("WHO");
    EXPECT_TRUE(Contains(who, "Bob\n\nThere is currently 1 other player.")) << who;
    ann.Say("/PROMPT LONG");
    EXPECT_EQ(style.Style(), has::StyleLong);

    // The save's log line names the connection that asked for it.
    size_t saves = CountLogged("[2] Player saved: " + AccountKey("AnnAccount") + ".vsk");
    std::string quit = ann.Say("QUIT");
    EXPECT_TRUE(Contains(quit, "\x1b[32mYou have been saved."));
    // No prompt after the farewell, then the menu and its own prompt.
    EXPECT_TRUE(Contains(quit, "You leave this world behind.\n\x1b[35m\x1b[0m" + kMenuText))
        << quit;
    EXPECT_TRUE(quit.ends_with(kMenuText + "\n" + std::string(kPrompt))) << quit;
    EXPECT_EQ(CountLogged("[2] Player saved: " + AccountKey("AnnAccount") + ".vsk"), saves + 1);
    EXPECT_TRUE(Contains(bob.out->Take(), kBye));
    EXPECT_EQ(has::FindLocate(ann.Player()).Where(), nullptr);
    EXPECT_FALSE(stats::Find(ann.Player()));
    EXPECT_TRUE(ann.open);
  }
  // Back at the menu, the menu's own replies again.
  EXPECT_TRUE(Contains(ann.Say("2"), "Invalid option selected."));
  bob.fe->Close();
}

// A player whose health ran out comes back with 1; other values are kept.
TEST_F(GameTest, EnteringRaisesZeroHealthToOne) {
  Conn ann(1, "AnnAccount", "Ann");
  has::Health& health = has::FindHealth(ann.Player());
  health.Adjust(-health.State().first);
  ASSERT_EQ(health.State().first, 0);
  ann.Say("1");
  EXPECT_EQ(health.State().first, 1);
  ann.Say("QUIT");
  health.Adjust(4);
  ann.Say("1");
  EXPECT_EQ(health.State().first, 5);
  ann.fe->Close();
}

// A connection that closes during play makes the player quit: saved, gone from the
// location and from the player list, with the farewell seen by the others.
TEST_F(GameTest, ClosingWhilePlayingQuits) {
  Conn bob(1, "BobAccount", "Bob");
  Conn ann(2, "AnnAccount", "Ann");
  bob.Say("1");
  ann.Say("1");
  bob.out->Take();
  has::ThingPtr player = ann.Player();
  size_t saves = CountLogged("[2] Player saved: " + AccountKey("AnnAccount") + ".vsk");
  ann.fe->Close();
  WaitWritesForTesting();
  EXPECT_EQ(CountLogged("[2] Player saved: " + AccountKey("AnnAccount") + ".vsk"), saves + 1);
  EXPECT_TRUE(Contains(bob.out->Take(), kBye));
  EXPECT_EQ(has::FindLocate(player).Where(), nullptr);
  EXPECT_FALSE(stats::Find(player));
  EXPECT_TRUE(Hall()->Contents().size() + Hall()->Players().size() == 1);
  EXPECT_FALSE(LoggedIn().Contains(AccountKey("AnnAccount")));
  bob.fe->Close();
}

// A disabled thing carried with its reset suspended resumes its countdown on entry,
// with the carrying inventory as its origin.
TEST_F(GameTest, EnteringResumesCarriedResets) {
  Conn ann(1, "AnnAccount", "Ann");
  has::Inventory* own = &has::FindInventory(ann.Player());
  has::ThingPtr coin = attr::NewThing(attr::NewName("a coin"), attr::NewLocate(nullptr),
                                      attr::NewReset(1h, 0s, false, false));
  own->Add(coin);  // disabled
  has::FindLocate(coin).SetOrigin(own);
  has::FindReset(coin).Reset();
  has::FindReset(coin).Suspend();
  has::FindLocate(coin).SetOrigin(nullptr);
  auto& reset = dynamic_cast<attr::Reset&>(has::FindReset(coin));
  ASSERT_FALSE(reset.Timer().Pending());

  ann.Say("1");
  EXPECT_TRUE(reset.Timer().Pending());
  EXPECT_EQ(has::FindLocate(coin).Origin(), own);
  ann.Say("QUIT");
  EXPECT_FALSE(reset.Timer().Pending());
  EXPECT_GT(reset.Timer().DueIn(), 59min);
  has::FindReset(coin).Abort();
  ann.fe->Close();
}

// A paste of SAVEs while the disk is slow costs one or two writes, not one each:
// a save replaces the bytes of one not yet started. Every SAVE is still answered,
// in its place among the other replies, once the write that covers it has ended,
// and the log lines carry the connection's prefix.
TEST_F(GameTest, PastedSavesShareAWrite) {
  Conn ann(3, "AnnAccount", "Ann");
  ann.Say("1");
  const std::string saved = "Player saved: " + AccountKey("AnnAccount") + ".vsk";
  const size_t saves = CountLogged(saved);
  std::atomic<int> writes{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  SetBeforeWriteForTesting([&writes, released] {
    ++writes;
    released.wait();
  });
  constexpr int kSaves = 1000;
  for (int i = 0; i < kSaves; ++i) {
    for (std::string line : {"SAVE", "LOOK"}) ann.fe->Parse(line);
  }
  EXPECT_FALSE(Contains(ann.out->Take(), "You have been saved."));
  release.set_value();
  ann.loop.Settle();
  SetBeforeWriteForTesting(nullptr);

  const std::string out = ann.out->Take();
  size_t at = 0;
  int answered = 0;
  for (; answered < kSaves; ++answered) {
    const size_t reply = out.find("\x1b[32mYou have been saved.", at);
    if (reply == std::string::npos) break;
    at = out.find("The Hall", reply);  // the LOOK typed after it comes after it
    if (at == std::string::npos) break;
  }
  EXPECT_EQ(answered, kSaves);
  EXPECT_EQ(out.find("You have been saved.", at), std::string::npos) << "one reply a SAVE";
  EXPECT_GE(writes.load(), 1);
  EXPECT_LE(writes.load(), 2);
  EXPECT_EQ(CountLogged("[3] " + saved), saves + static_cast<size_t>(writes.load()));
  ann.fe->Close();
}

// Every order of events gives the player the same bytes: a paste of SAVE, LOOK,
// SAVE and QUIT (which saves again) reads the same when each line is answered in its
// own time, when each save ends before its reply is delivered, and when the disk
// holds every save until the whole paste has been handled; with a disk that fails,
// each reply is the red one, in the same places.
TEST_F(GameTest, EveryOrderOfSavesGivesTheSameBytes) {
  enum class Order { kOwnTime, kEndedBeforeDelivery, kHeldToTheEnd };
  const std::string saved = "\x1b[32mYou have been saved.";
  const std::string failed = "\x1b[31mOops! There was an error saving. Please notify admin.";
  int account = 0;
  for (bool fail : {false, true}) {
    const std::string& reply = fail ? failed : saved;
    const std::string prompt = "\n\x1b[35mH:\x1b[32m30\x1b[35m>";
    const std::string expected =
        reply + prompt +
        "\x1b[36mThe Hall\x1b[0m\n\n\n\x1b[36mYou can see no immediate exits from here." + prompt +
        reply + prompt + reply + "\n\x1b[32mYou leave this world behind.\n\x1b[35m\x1b[0m" +
        kMenuText + "\n" + std::string(kPrompt);
    for (Order order : {Order::kOwnTime, Order::kEndedBeforeDelivery, Order::kHeldToTheEnd}) {
      SCOPED_TRACE(testing::Message() << "fail " << fail << ", order " << static_cast<int>(order));
      Conn ann(4, "OrderAccount" + std::to_string(++account), "Ann");
      ann.Say("1");
      std::promise<void> release;
      std::shared_future<void> released = release.get_future().share();
      const bool hold = order == Order::kHeldToTheEnd;
      SetBeforeWriteForTesting([fail, hold, released] {
        if (hold) released.wait();
        if (fail) throw std::runtime_error("disk on fire");
      });
      if (order == Order::kEndedBeforeDelivery) {
        cmd::SetSaver([](has::Thing& player) -> cmd::SaveOutcome {
          std::shared_ptr<OrderedOutput> output = OutputOf(&player);
          std::shared_ptr<cmd::SaveTicket> ticket = SavePlayerLater(
              has::FindPlayer(&player).MarshalAccount(), player, *output, output->Log());
          if (!ticket) return false;
          WaitWritesForTesting();  // ended before SAVE's reply is delivered
          return ticket;
        });
      }
      std::string got;
      for (std::string line : {"SAVE", "LOOK", "SAVE", "QUIT"}) {
        if (hold) {
          ann.fe->Parse(line);
        } else {
          got += ann.Say(line);
        }
      }
      if (hold) {
        EXPECT_EQ(ann.out->Take(), "") << "everything waits behind the first reply";
      }
      release.set_value();
      ann.loop.Settle();
      SetBeforeWriteForTesting(nullptr);
      Init();  // the player file writer of the game again
      got += ann.out->Take();
      EXPECT_EQ(got, expected);
      ann.fe->Close();
    }
  }
}

// A player file job that throws is logged and fails only its own save: the player
// is told, the writer goes on and the next save works; a leaving player whose last
// save throws is still logged out.
TEST_F(GameTest, AThrowingSaveJobFailsThatSaveOnly) {
  Conn ann(1, "AnnAccount", "Ann");
  ann.Say("1");
  const std::string key = AccountKey("AnnAccount");
  std::atomic<bool> thrown{false};
  SetBeforeWriteForTesting([&thrown] {
    if (!thrown.exchange(true)) throw std::runtime_error("disk on fire");
  });
  EXPECT_TRUE(
      Contains(ann.Say("SAVE"), "\x1b[31mOops! There was an error saving. Please notify admin."));
  EXPECT_EQ(CountLogged("Player file job failed: " + key + ".vsk, disk on fire"), 1u);
  EXPECT_TRUE(Contains(ann.Say("SAVE"), "\x1b[32mYou have been saved."));

  thrown = false;
  ann.fe->Close();  // QUIT, whose save throws
  ann.loop.Settle();
  SetBeforeWriteForTesting(nullptr);
  EXPECT_EQ(CountLogged("Player file job failed: " + key + ".vsk, disk on fire"), 2u);
  EXPECT_FALSE(LoggedIn().Contains(key));
}

}  // namespace
}  // namespace veskar::frontend
