#include <gtest/gtest.h>

#include <string>

#include "attr/alias.h"
#include "attr/name.h"
#include "attr/thing.h"
#include "cmd/observe_test.h"

namespace veskar::cmd::observe_test {
namespace {

// A ball carried by ann, and a ball and a cup on the floor.
class WhichTest : public ObserveTest {
 protected:
  WhichTest() {
    Put(attr::NewThing(attr::NewName("a green ball"), attr::NewAlias({"+GREEN", "BALL"})),
        ann_.thing);
    Put(attr::NewThing(attr::NewName("a red ball"), attr::NewAlias({"+RED", "BALL"})), hall_);
    Put(attr::NewThing(attr::NewName("a cup"), attr::NewAlias({"CUP"})), hall_);
  }
};

// One reply per phrase in the order typed, carried things before those here; the
// observers hear whether anything at all was found.
TEST_F(WhichTest, EachPhraseInOrder) {
  struct Case {
    const char* line;
    const char* reply;
    const char* observed;
  };
  const Case cases[] = {
      {"which", "\x1b[33mYou look around for nothing in particular.", nullptr},
      {"which ball foo", "\x1b[32mYou are carrying a green ball.\n\x1b[31mYou see no 'FOO' here.",
       "Ann looks around taking note of various things."},
      {"which cup all ball",
       "\x1b[32mYou see a cup here.\n\x1b[32mYou are carrying a green ball.\n"
       "\x1b[32mYou see a red ball here.",
       "Ann looks around taking note of various things."},
      {"which foo 5th ball",
       "\x1b[31mYou see no 'FOO' here.\n\x1b[31mYou don't see that many 'BALL' here.",
       "Ann looks around for something."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ann(c.line), std::string(c.reply) + "\n|") << c.line;
    EXPECT_EQ(Heard(bob_), c.observed ? "\n\x1b[33m" + std::string(c.observed) + "\n|" : "")
        << c.line;
  }
}

}  // namespace
}  // namespace veskar::cmd::observe_test
