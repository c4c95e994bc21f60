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

// The server's address: the default, a host name, an IPv6 literal in brackets (kept
// without them), and the last of two.
TEST(ParseArgsTest, ReadsTheAddress) {
  const struct {
    std::vector<std::string> args;
    std::string host, port;
  } cases[] = {
      {{}, "127.0.0.1", "4001"},
      {{"-a", "10.0.0.7:5000"}, "10.0.0.7", "5000"},
      {{"--a=mud.example.org:23", "-n", "2"}, "mud.example.org", "23"},
      {{"-a", "[::1]:65535"}, "::1", "65535"},
      {{"-a", "h:1", "-a", "localhost:4002"}, "localhost", "4002"},
  };
  for (const auto& c : cases) {
    Options opts;
    std::string error;
    ASSERT_EQ(ParseArgs(c.args, &opts, &error), Parsed::kRun) << error;
    EXPECT_EQ(opts.host, c.host);
    EXPECT_EQ(opts.port, c.port);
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
      {{"-a"}, "flag needs an argument: -a"},
  };
  for (const auto& c : cases) {
    std::ostringstream err;
    EXPECT_EQ(Main(c.args, err), 2) << c.message;
    EXPECT_EQ(err.str(), c.message + "\n" + kUsage);
  }
  // Addresses that are not HOST:PORT: no port, no host, a port out of range or not a
  // number, an IPv6 literal without brackets.
  for (const char* bad : {"127.0.0.1", "127.0.0.1:", ":4001", "host:0", "host:65536", "host:40x1",
                          "host:123456", "::1:4001", "[::1]", "[]:4001"}) {
    std::ostringstream err;
    EXPECT_EQ(Main(std::vector<std::string>{"-a", bad}, err), 2) << bad;
    EXPECT_EQ(err.str(),
              "invalid value \"" + std::string(bad) + "\" for flag -a: want HOST:PORT\n" + kUsage);
  }
  std::ostringstream err;
  EXPECT_EQ(Main(std::vector<std::string>{"-help"}, err), 0);
  EXPECT_EQ(err.str(), kUsage);
}

// The descriptions, in name order, each default shown unless it is zero.
TEST(MainTest, UsageText) {
  EXPECT_STREQ(kUsage,
               "Usage of swarmer:\n"
               "  -a string\n"
               "    \tserver address as HOST:PORT (default \"127.0.0.1:4001\")\n"
               "  -n int\n"
               "    \tnumber of bot to launch (default 10)\n"
               "  -o int\n"
               "    \tbot numbering offset\n"
               "  -t int\n"
               "    \tnumber of minutes to run for (default 1)\n");
}

}  // namespace
}  // namespace veskar::swarmer
