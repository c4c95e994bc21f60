#include "options.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "swarm.h"

namespace veskar::swarmer {
namespace {

struct ParseCase {
  std::vector<std::string> args;
  Options want;
};

// Both spellings of a value, one dash or two, the last of a repeated option, and the end
// of the options at the first other argument.
TEST(ParseArgsTest, ReadsValues) {
  const ParseCase cases[] = {
      {{}, {10, 1, 0}},
      {{"-n", "3", "-o", "10"}, {3, 1, 10}},
      {{"-n=100", "--t=5", "--o", "7"}, {100, 5, 7}},
      {{"-t", "-2", "-n", "+4"}, {4, -2, 0}},
      {{"-n", "1", "-n", "2"}, {2, 1, 0}},
      {{"-n", "5", "extra", "-x"}, {5, 1, 0}},
      {{"-", "-n", "5"}, {10, 1, 0}},
      {{"--", "-n", "5"}, {10, 1, 0}},
      {{"-o=-9223372036854775808"}, {10, 1, INT64_MIN}},
  };
  for (const ParseCase& c : cases) {
    Options opts;
    std::string error;
    EXPECT_EQ(ParseArgs(c.args, &opts, &error), Parsed::kRun) << error;
    EXPECT_EQ(opts.bots, c.want.bots) << c.args.size();
    EXPECT_EQ(opts.minutes, c.want.minutes);
    EXPECT_EQ(opts.offset, c.want.offset);
  }
}

// A malformed command line prints its one-line message and the flag descriptions and
// ends with status 2; -h prints only the descriptions and ends with 0.
TEST(MainTest, CommandLineErrorsPrintUsage) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"-n"}, "flag needs an argument: -n"},
      {{"-n", "abc"}, "invalid value \"abc\" for flag -n: parse error"},
      {{"-t="}, "invalid value \"\" for flag -t: parse error"},
      {{"-o", "1.5"}, "invalid value \"1.5\" for flag -o: parse error"},
      {{"-n", "9223372036854775808"},
       "invalid value \"9223372036854775808\" for flag -n: value out of range"},
      {{"---n", "1"}, "bad flag syntax: ---n"},
      {{"-=1"}, "bad flag syntax: -=1"},
  };
  for (const auto& c : cases) {
    std::ostringstream err;
    EXPECT_EQ(Main(c.args, err), 2) << c.message;
    EXPECT_EQ(err.str(), c.message + "\n" + kUsage);
  }
  std::ostringstream err;
  EXPECT_EQ(Main(std::vector<std::string>{"-help"}, err), 0);
  EXPECT_EQ(err.str(), kUsage);
}

// The descriptions, in name order, each default shown unless it is zero.
TEST(MainTest, UsageText) {
  EXPECT_STREQ(kUsage,
               "Usage of swarmer:\n"
               "  -n int\n"
               "    \tnumber of bot to launch (default 10)\n"
               "  -o int\n"
               "    \tbot numbering offset\n"
               "  -t int\n"
               "    \tnumber of minutes to run for (default 1)\n");
}

}  // namespace
}  // namespace veskar::swarmer
