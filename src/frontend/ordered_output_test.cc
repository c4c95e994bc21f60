#include "frontend/ordered_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace veskar::frontend {
namespace {

using ::testing::ElementsAre;

// Keeps every write.
struct Recorder : has::Writer {
  size_t Write(std::string_view data) override {
    writes.emplace_back(data);
    return data.size();
  }
  std::vector<std::string> writes;
};

struct OrderedOutputTest : testing::Test {
  std::shared_ptr<Recorder> to = std::make_shared<Recorder>();
  std::shared_ptr<OrderedOutput> out = std::make_shared<OrderedOutput>(to);
  std::shared_ptr<cmd::SaveTicket> ticket = std::make_shared<cmd::SaveTicket>();
  std::string placeholder = "\x1b[32m" + ticket->Placeholder();
};

// Output behind a reply still being written waits for it and keeps its order; the
// reply takes the placeholder's place, and closing's wait ends with the write.
TEST_F(OrderedOutputTest, OutputWaitsBehindAReply) {
  bool quiet = false;
  out->Write("before");
  out->Expect(ticket);
  out->Write("\n" + placeholder + "\n>");
  out->Write("after");
  out->WhenQuiet([&] { quiet = true; });
  EXPECT_THAT(to->writes, ElementsAre("before"));
  EXPECT_FALSE(quiet);
  ticket->Finish(true);
  EXPECT_THAT(to->writes, ElementsAre("before", "\n\x1b[32mYou have been saved.\n>", "after"));
  EXPECT_TRUE(quiet);
}

// A write that ended before its placeholder arrived resolves it at once, with the
// failure in red.
TEST_F(OrderedOutputTest, WriteEndedBeforeThePlaceholder) {
  out->Expect(ticket);
  ticket->Finish(false);
  out->Write(placeholder);
  out->Write("next");
  EXPECT_THAT(to->writes,
              ElementsAre("\x1b[31mOops! There was an error saving. Please notify admin.", "next"));
  EXPECT_FALSE(out->Pending());
}

}  // namespace
}  // namespace veskar::frontend
