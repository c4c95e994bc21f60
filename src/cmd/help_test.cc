// HELP: the grouped list and the help of one command.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cmd/observe_test.h"
#include "cmd/registry.h"
#include "text/text.h"

namespace veskar::cmd::observe_test {
namespace {

// The reply with its hard spaces shown as blanks.
std::string Plain(std::string reply) {
  for (size_t p; (p = reply.find(text::kHardSpace)) != std::string::npos;) {
    reply.replace(p, text::kHardSpace.size(), " ");
  }
  return reply;
}

// The lines of a reply, the prompt marks dropped, hard spaces shown as blanks.
std::vector<std::string> Lines(std::string reply) {
  reply = Plain(std::move(reply));
  std::vector<std::string> lines;
  std::istringstream in(reply);
  for (std::string line; std::getline(in, line);) {
    if (line != "|" && !line.empty()) lines.push_back(line);
  }
  return lines;
}

using HelpTest = ObserveTest;

// The list names every command a player can type, each on one yellow line that fits
// the screen, in its group. A command added without help fails here.
TEST_F(HelpTest, ListCoversEveryCommand) {
  const std::vector<std::string> lines = Lines(Ann("help"));
  ASSERT_FALSE(lines.empty());
  std::string all;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("\x1b[33m", 0), 0u) << line;
    EXPECT_LE(line.size() - 5, 80u) << line;
    all += line + "\n";
  }
  for (const char* group :
       {"Looking", "Moving", "Carrying", "Equipment", "Talking", "Fighting", "The game"}) {
    EXPECT_NE(all.find("\n\x1b[33m" + std::string(group) + " "), std::string::npos) << group;
  }
  for (const std::string& word : Words()) {
    if (word.empty() || word[0] == '#' || word[0] == '$') continue;
    EXPECT_EQ(Ann("help " + word).rfind("\x1b[33m", 0), 0u) << word << " has no help";
  }
  EXPECT_NE(all.find("INVENTORY, I "), std::string::npos);
  EXPECT_NE(all.find("CHAT "), std::string::npos);
  EXPECT_NE(all.find("EMOTE, : "), std::string::npos);
}

// The whole help of EMOTE, byte for byte: its forms line up and the note follows.
TEST_F(HelpTest, EmoteBytes) {
  EXPECT_EQ(Plain(Ann("help emote")),
            "\x1b[33mEMOTE, :: act something out for everybody here to see.\n"
            "\x1b[33m  EMOTE text  for example: EMOTE waves cheerfully\n"
            "\x1b[33m  : text      for example: : grins\n"
            "\x1b[33mEverybody here, you too, sees your name and the text: Alice waves "
            "cheerfully.\n|");
}

// A command's help is found by any of its words, in any case, and shows its forms
// with examples; anything else, administrator commands included, is refused in red.
TEST_F(HelpTest, OneCommand) {
  struct Case {
    const char* line;
    const char* has;
  };
  const Case cases[] = {
      {"help get", "GET ALL thing  for example: GET ALL BALL"},
      {"HELP take", "for example: TAKE 2ND COIN FROM BAG"},
      {"help talk", "for example: TELL ALICE hello"},
      {"help i", "INVENTORY, I: list what you are carrying."},
      {"help northeast", "N, S, E, W, U, D: go that way"},
      {"help chat", "CHAT OFF   for example: CHAT OFF"},
      {"help :", "EMOTE, :: act something out for everybody here to see."},
  };
  for (const Case& c : cases) {
    const std::string reply = Plain(Ann(c.line));
    EXPECT_EQ(reply.rfind("\x1b[33m", 0), 0u) << c.line;
    EXPECT_NE(reply.find(c.has), std::string::npos) << c.line << "\n" << reply;
  }
  EXPECT_EQ(Ann("help xyzzy"), "\x1b[31mThere is no help for 'XYZZY'. HELP lists the commands.\n|");
  EXPECT_EQ(Ann("help #debug"),
            "\x1b[31mThere is no help for '#DEBUG'. HELP lists the commands.\n|");
  EXPECT_EQ(Heard(bob_), "");
}

}  // namespace
}  // namespace veskar::cmd::observe_test
