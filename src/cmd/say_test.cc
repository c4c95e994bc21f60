/*
 * Checks who hears what when a player speaks, by running whole command lines in a small world of
 * linked rooms and comparing the text each player received. Parse runs a line as a player types it
 * and Script as the program issues it, which is what lets $ words through. Take hands over what a
 * player has received and leaves nothing behind, so a player not read after one command carries
 * its text into the next check.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cmd/cmd.h"
#include "cmd/move_world_test.h"
#include "config/config.h"

namespace veskar::cmd {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace testing;

// Five rooms in a row: ann, bob and fay in room 0, cat one move away, dan two, eve
// three.
class SayTest : public ::testing::Test {
 protected:
  // Must stay ahead of the references: members are initialised in declaration order, and each
  // reference comes from w_.AddPlayer.
  World w_{4};
  World::Player& ann_ = w_.AddPlayer("ann", 0);
  World::Player& bob_ = w_.AddPlayer("bob", 0);
  World::Player& fay_ = w_.AddPlayer("fay", 0);
  World::Player& cat_ = w_.AddPlayer("cat", 1);
  World::Player& dan_ = w_.AddPlayer("dan", 2);
  World::Player& eve_ = w_.AddPlayer("eve", 3);
};

TEST_F(SayTest, SayReachesOneMove) {
  Parse(ann_.thing, "say Hello to the world");
  EXPECT_THAT(ann_.Take(), ElementsAre(Actor(kGreen, "You say: Hello to the world")));
  EXPECT_THAT(bob_.Take(), ElementsAre(Seen(kYellow, "Ann says: Hello to the world")));
  EXPECT_THAT(cat_.Take(), ElementsAre(Seen(kYellow, "You hear talking nearby.")));
  // SAY asks Reach for one move only, so a location two moves off is sent nothing.
  EXPECT_THAT(dan_.Take(), IsEmpty());

  // The double quote is SAY too.
  Parse(bob_.thing, "\" hi");
  EXPECT_THAT(bob_.Take(), ElementsAre(Actor(kGreen, "You say: hi")));
  EXPECT_THAT(ann_.Take(), ElementsAre(Seen(kYellow, "Bob says: hi")));

  Parse(ann_.thing, "say");
  EXPECT_THAT(ann_.Take(), ElementsAre(Actor(kYellow, "What did you want to say?")));
}

// Needs its own world, since the fixture puts three players in room 0. With no other player
// present the speaker's reply changes, but the faint text still goes to the next room.
TEST(SayAloneTest, TalkingToYourself) {
  World w(2);
  auto& ann = w.AddPlayer("ann", 0);
  auto& cat = w.AddPlayer("cat", 1);
  Parse(ann.thing, "say anyone?");
  EXPECT_THAT(ann.Take(), ElementsAre(Actor(kYellow, "Talking to yourself again?")));
  EXPECT_THAT(cat.Take(), ElementsAre(Seen(kYellow, "You hear talking nearby.")));
}

TEST_F(SayTest, ShoutAndSneezeReachTwoMoves) {
  Parse(ann_.thing, "shout Help me");
  EXPECT_THAT(ann_.Take(), ElementsAre(Actor(kGreen, "You shout: Help me")));
  EXPECT_THAT(bob_.Take(), ElementsAre(Seen(kYellow, "Ann shouts: Help me")));
  EXPECT_THAT(cat_.Take(), ElementsAre(Seen(kYellow, "You hear someone shout: Help me")));
  EXPECT_THAT(dan_.Take(), ElementsAre(Seen(kYellow, "You hear shouting nearby.")));
  EXPECT_THAT(eve_.Take(), IsEmpty());

  Parse(ann_.thing, "shout");
  EXPECT_THAT(ann_.Take(), ElementsAre(Actor(kYellow, "You go to shout something...")));

  // From the middle a sound spreads both ways.
  Parse(dan_.thing, "sneeze loudly");
  // Dan is in room 2, so rooms 1 and 3 are one move away and room 0 is two. SNEEZE does not read
  // its words, so "loudly" changes nothing.
  EXPECT_THAT(dan_.Take(), ElementsAre(Actor(kGreen, "You sneeze. Aaahhhccchhhooo!")));
  EXPECT_THAT(cat_.Take(), ElementsAre(Seen(kYellow, "You hear a loud sneeze.")));
  EXPECT_THAT(eve_.Take(), ElementsAre(Seen(kYellow, "You hear a loud sneeze.")));
  EXPECT_THAT(ann_.Take(), ElementsAre(Seen(kYellow, "You hear a sneeze.")));
  EXPECT_THAT(bob_.Take(), ElementsAre(Seen(kYellow, "You hear a sneeze.")));
  Parse(cat_.thing, "sneeze");
  EXPECT_THAT(bob_.Take(), ElementsAre(Seen(kYellow, "You hear a loud sneeze.")));
  EXPECT_THAT(eve_.Take(), ElementsAre(Seen(kYellow, "You hear a sneeze.")));
  // Fay has not been read yet and still holds Ann's shout and two distant sneezes; dropping them
  // leaves one message for the next check.
  fay_.Take();
  Parse(ann_.thing, "sneeze");
  EXPECT_THAT(fay_.Take(), ElementsAre(Seen(kYellow, "You see ann sneeze.")));
}

TEST_F(SayTest, TellSomeoneHere) {
  Parse(ann_.thing, "tell bob Hello there");
  EXPECT_THAT(ann_.Take(), ElementsAre(Actor(kGreen, "You say to bob: Hello there")));
  EXPECT_THAT(bob_.Take(), ElementsAre(Seen(kYellow, "Ann says to you: Hello there")));
  EXPECT_THAT(fay_.Take(), ElementsAre(Seen(kYellow, "Ann says to bob: Hello there")));
  EXPECT_THAT(cat_.Take(), ElementsAre(Seen(kYellow, "You hear talking nearby.")));

  // Only the name goes: stop words in front of it and words like it later stay.
  Parse(ann_.thing, "talk to Bob about bob");
  // The input is to, Bob, about, bob and the alias is BOB. AfterName first matches at index 1 and
  // joins from index 2, so the leading "to" goes as well and the second "bob" stays.
  EXPECT_THAT(ann_.Take(), ElementsAre(Actor(kGreen, "You say to bob: about bob")));
  // Emptied here so that the IsEmpty checks after the loop show that a refused command reaches
  // nobody else.
  bob_.Take(), fay_.Take(), cat_.Take();

  struct Case {
    const char* line;
    std::string want;
  };
  // The handlers check for words, then for a listener, then for text. Cat is one move away, so
  // Listener does not find her, and the reply shows the alias upper-cased as Words holds it.
  const Case cases[] = {
      {"tell", Actor(kYellow, "You go to tell someone something...")},
      {"talk", Actor(kYellow, "Who did you want to talk to?")},
      {"tell bob", Actor(kRed, "What did you want to tell bob?")},
      {"talk bob", Actor(kYellow, "What did you want say to bob?")},
      {"tell cat hi", Actor(kRed, "There is no 'CAT' here to talk to.")},
      {"whisper", Actor(kYellow, "You go to whisper something to someone...")},
      {"whisper cat hi", Actor(kRed, "There is no 'CAT' here to whisper to.")},
      {"whisper bob", Actor(kRed, "What did you want to whisper to bob?")},
  };
  for (const Case& c : cases) {
    Parse(ann_.thing, c.line);
    EXPECT_THAT(ann_.Take(), ElementsAre(c.want)) << c.line;
  }
  EXPECT_THAT(bob_.Take(), IsEmpty());
  EXPECT_THAT(fay_.Take(), IsEmpty());
  EXPECT_THAT(cat_.Take(), IsEmpty());
}

// WHISPER never calls Reach, so the next room gets no faint text; a bystander in the room learns
// who whispered to whom but not the words.
TEST_F(SayTest, WhisperStaysHere) {
  Parse(ann_.thing, "whisper bob the key is under the mat");
  EXPECT_THAT(ann_.Take(),
              ElementsAre(Actor(kGreen, "You whisper to bob: the key is under the mat")));
  EXPECT_THAT(bob_.Take(),
              ElementsAre(Seen(kYellow, "Ann whispers to you: the key is under the mat")));
  EXPECT_THAT(fay_.Take(), ElementsAre(Seen(kYellow, "Ann whispers something to bob.")));
  EXPECT_THAT(cat_.Take(), IsEmpty());
}

// A player who tells itself hears its own line once, not also the listener's.
TEST_F(SayTest, TellYourself) {
  // Ann is both actor and participant here; Messenger skips the participant's buffer in that case
  // and leaves her out of the observers too.
  Parse(ann_.thing, "tell ann me");
  EXPECT_THAT(ann_.Take(), ElementsAre(Actor(kGreen, "You say to ann: me")));
  EXPECT_THAT(bob_.Take(), ElementsAre(Seen(kYellow, "Ann says to ann: me")));
}

// Of two players with the same alias, the later one in the location's list is told.
TEST(TellTest, LaterOfTwoNamesakes) {
  World w(1);
  auto& ann = w.AddPlayer("ann", 0);
  auto& tom = w.AddPlayer("tom", 0, {"TWIN"});
  auto& tim = w.AddPlayer("tim", 0, {"TWIN"});
  // The order of Players is read back rather than assumed, because Listener keeps the last match
  // in that same order.
  std::vector<has::ThingPtr> here = Inv(w.rooms[0])->Players();
  bool tim_later = std::find(here.begin(), here.end(), tim.thing) >
                   std::find(here.begin(), here.end(), tom.thing);
  World::Player& told = tim_later ? tim : tom;
  World::Player& other = tim_later ? tom : tim;
  Parse(ann.thing, "tell twin hi");
  EXPECT_THAT(told.Take(), ElementsAre(Seen(kYellow, "Ann says to you: hi")));
  // The rest of this line names whichever player was told, so only its fixed start is compared.
  EXPECT_THAT(other.Take(), ElementsAre(::testing::HasSubstr("Ann says to ")));
}

TEST_F(SayTest, ActIsScriptedOnly) {
  Script(ann_.thing, "$ACT waves Goodbye");
  EXPECT_THAT(ann_.Take(), ElementsAre(Actor(kYellow, "Ann waves Goodbye")));
  EXPECT_THAT(bob_.Take(), ElementsAre(Seen(kYellow, "Ann waves Goodbye")));
  EXPECT_THAT(cat_.Take(), IsEmpty());
  Script(ann_.thing, "$ACT");
  EXPECT_THAT(ann_.Take(), ElementsAre(Actor(kYellow, "What was it that you wanted to act out?")));
  // Tokenize upper-cases the word to $ACT, so the refusal comes from Dispatch, which rejects a
  // typed $ word before looking for a handler.
  Parse(ann_.thing, "$act waves");
  EXPECT_THAT(ann_.Take(), ElementsAre(Actor(kRed, "Ehh?")));
  EXPECT_THAT(bob_.Take(), IsEmpty());
}

// A crowded location hears nothing from afar, and sees no emote.
TEST_F(SayTest, CrowdsHearNothing) {
  // The setting is shared by the whole process, so it is kept here and put back once both commands
  // have run.
  const int64_t crowd = config::Inventory.CrowdSize;
  config::Inventory.CrowdSize = 2;  // room 0, with three players, is crowded
  Parse(cat_.thing, "shout Over here");
  Script(ann_.thing, "$ACT waves");
  config::Inventory.CrowdSize = crowd;
  EXPECT_THAT(cat_.Take(), ElementsAre(Actor(kGreen, "You shout: Over here")));
  EXPECT_THAT(dan_.Take(), ElementsAre(Seen(kYellow, "You hear someone shout: Over here")));
  EXPECT_THAT(eve_.Take(), ElementsAre(Seen(kYellow, "You hear shouting nearby.")));
  // Her own emote is the only text she gets: the actor's copy is sent even in a crowd, while the
  // shout from one move away did not arrive.
  EXPECT_THAT(ann_.Take(), ElementsAre(Actor(kYellow, "Ann waves")));
  EXPECT_THAT(bob_.Take(), IsEmpty());
}

}  // namespace
}  // namespace veskar::cmd
