// The pauses a listener takes after failed accepts, and the one log line an episode
// of them gets.
#include "runtime/accept_backoff.h"

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/error.hpp>

namespace veskar::runtime {
namespace {

namespace asio = boost::asio;

TEST(AcceptBackoff, PausesLongerAndLogsOncePerEpisode) {
  using std::chrono::milliseconds;
  std::vector<std::string> lines;
  AcceptBackoff backoff("accept failed: ", [&](std::string_view l) { lines.emplace_back(l); });
  const boost::system::error_code emfile(EMFILE, boost::system::system_category());
  const boost::system::error_code aborted = asio::error::connection_aborted;
  // A peer that gave up is passed over at once, and starts no episode.
  EXPECT_EQ(backoff.Failed(aborted), milliseconds(0));
  EXPECT_TRUE(lines.empty());
  std::vector<milliseconds> pauses;
  for (int i = 0; i < 9; ++i) pauses.push_back(backoff.Failed(emfile));
  const std::vector<milliseconds> doubling = {
      milliseconds(10),  milliseconds(20),   milliseconds(40),
      milliseconds(80),  milliseconds(160),  milliseconds(320),
      milliseconds(640), milliseconds(1000), milliseconds(1000)};
  EXPECT_EQ(pauses, doubling);
  EXPECT_EQ(backoff.Failures(), 9u);
  EXPECT_EQ(lines, std::vector<std::string>{"accept failed: " + emfile.message()});
  // An accepted connection ends the episode: the next failure starts one afresh.
  backoff.Accepted();
  EXPECT_EQ(backoff.Failures(), 0u);
  const boost::system::error_code enobufs(ENOBUFS, boost::system::system_category());
  EXPECT_EQ(backoff.Failed(enobufs), milliseconds(10));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "accept failed: " + enobufs.message());
}

}  // namespace
}  // namespace veskar::runtime
