#include "frontend/ordered_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace veskar::frontend {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps every write.
struct Recorder : has::Writer {
  size_t Write(std::string_view data) override {
    writes.emplace_back(data);
    return data.size();
  }
  std::vector<std::string> writes;
};

// A block as SAVE's message buffer delivers it: the text before the reply, the reply
// still to come, the text after.
std::vector<has::Segment> Reply(std::string_view before, std::shared_ptr<has::Later> reply,
                                std::string_view after) {
  std::vector<has::Segment> segments;
  if (!before.empty()) segments.push_back({before, nullptr});
  segments.push_back({{}, std::move(reply)});
  if (!after.empty()) segments.push_back({after, nullptr});
  return segments;
}

struct OrderedOutputTest : testing::Test {
  std::shared_ptr<Recorder> to = std::make_shared<Recorder>();
  std::shared_ptr<OrderedOutput> out = std::make_shared<OrderedOutput>(to);
  std::shared_ptr<cmd::SaveTicket> ticket = std::make_shared<cmd::SaveTicket>();
};

// Output behind a reply still being written waits for it and keeps its order; the
// reply takes its place, and closing's wait ends with the write.
TEST_F(OrderedOutputTest, OutputWaitsBehindAReply) {
  bool quiet = false;
  out->Write("before");
  out->Expect(ticket);
  out->WriteSegments(Reply("\n", ticket, "\n>"));
  out->Write("after");
  out->WhenQuiet([&] { quiet = true; });
  EXPECT_THAT(to->writes, ElementsAre("before"));
  EXPECT_FALSE(quiet);
  ticket->Finish(true);
  EXPECT_THAT(to->writes, ElementsAre("before", "\n\x1b[32mYou have been saved.\n>", "after"));
  EXPECT_TRUE(quiet);
}

// A block shared with other players goes on as it is while nothing is held, and
// behind a reply still to come it waits, joined with its tail, in its place.
TEST_F(OrderedOutputTest, SharedBlocksPassOnOrWaitInTheirPlace) {
  const has::SharedText block("Bob arrives.\n");
  out->WriteShared(block, ">");
  out->Expect(ticket);
  out->WriteSegments(Reply("\n", ticket, "\n>"));
  out->WriteShared(block, "H:27>");
  EXPECT_THAT(to->writes, ElementsAre("Bob arrives.\n>"));
  ticket->Finish(true);
  EXPECT_THAT(to->writes, ElementsAre("Bob arrives.\n>", "\n\x1b[32mYou have been saved.\n>",
                                      "Bob arrives.\nH:27>"));
}

// A write that ended before its reply was delivered resolves it at once, with the
// failure in red.
TEST_F(OrderedOutputTest, WriteEndedBeforeTheReply) {
  out->Expect(ticket);
  ticket->Finish(false);
  out->WriteSegments(Reply("", ticket, ""));
  out->Write("next");
  EXPECT_THAT(to->writes,
              ElementsAre("\x1b[31mOops! There was an error saving. Please notify admin.", "next"));
  EXPECT_FALSE(out->Pending());
}

// Several saves in flight: each write goes out whole, in the order written, once
// every reply in it and before it is known, whichever save ends first. A save that
// ends out of turn lets nothing overtake the one before it.
TEST_F(OrderedOutputTest, RepliesKeepTheirOrderWhicheverEndsFirst) {
  auto second = std::make_shared<cmd::SaveTicket>();
  auto third = std::make_shared<cmd::SaveTicket>();
  for (const auto& t : {ticket, second, third}) out->Expect(t);
  out->WriteSegments(Reply("1:", ticket, "."));
  out->Write("look");
  // Two replies in one block, as a QUIT that saves twice would deliver.
  std::vector<has::Segment> both = Reply("2:", second, "+");
  both.push_back({{}, third});
  out->WriteSegments(both);
  out->Write("menu");

  third->Finish(false);
  second->Finish(true);
  EXPECT_THAT(to->writes, IsEmpty());
  EXPECT_TRUE(out->Pending());
  bool quiet = false;
  out->WhenQuiet([&] { quiet = true; });
  ticket->Finish(true);
  EXPECT_THAT(to->writes,
              ElementsAre("1:\x1b[32mYou have been saved..", "look",
                          "2:\x1b[32mYou have been saved.+"
                          "\x1b[31mOops! There was an error saving. Please notify admin.",
                          "menu"));
  EXPECT_TRUE(quiet);
  EXPECT_FALSE(out->Pending());
  out->Write("free");
  EXPECT_EQ(to->writes.back(), "free");
}

// A gate of HoldUntil holds what follows and writes nothing of its own, also when a
// reply waits behind it; the first file of an account (Expect alone) holds nothing
// but keeps the output pending until it is written.
TEST_F(OrderedOutputTest, GatesAndFirstFiles) {
  auto gate = std::make_shared<cmd::SaveTicket>();
  auto first_file = std::make_shared<cmd::SaveTicket>();
  out->Expect(first_file);
  out->Write("a");
  EXPECT_THAT(to->writes, ElementsAre("a"));
  EXPECT_TRUE(out->Pending());
  first_file->Finish(true);
  EXPECT_FALSE(out->Pending());

  out->HoldUntil(gate);
  out->Write("b");
  out->Expect(ticket);
  out->WriteSegments(Reply("c", ticket, ""));
  ticket->Finish(true);
  EXPECT_THAT(to->writes, ElementsAre("a"));
  gate->Finish(true);
  EXPECT_THAT(to->writes, ElementsAre("a", "b", "c\x1b[32mYou have been saved."));
  EXPECT_FALSE(out->Pending());
}

// A reply whose save was never announced here still holds the output until its
// save ends, and lets it go then.
TEST_F(OrderedOutputTest, UnannouncedReplyStillHolds) {
  out->WriteSegments(Reply("x", ticket, "y"));
  out->Write("z");
  EXPECT_THAT(to->writes, IsEmpty());
  EXPECT_TRUE(out->Pending());
  ticket->Finish(true);
  EXPECT_THAT(to->writes, ElementsAre("x\x1b[32mYou have been saved.y", "z"));
  EXPECT_FALSE(out->Pending());
}

}  // namespace
}  // namespace veskar::frontend
