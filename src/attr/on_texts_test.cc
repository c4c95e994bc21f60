#include "attr/on_texts.h"

#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "attr/thing.h"
#include "config/config.h"
#include "has/thing.h"

namespace veskar::attr {
namespace {

using ::testing::UnorderedElementsAre;

// Every action comes up over many draws, and nothing else does.
TEST(OnTextsTest, ActionTextDrawsEveryAction) {
  config::SeedRandom(1);
  auto a = OnAction::Decode("SAY hello\n: SMILE\n: WAVE");
  auto& on = *a->As<has::OnAction>();
  std::set<std::string> seen;
  for (int i = 0; i < 300; ++i) seen.insert(on.ActionText());
  EXPECT_THAT(seen, UnorderedElementsAre("SAY hello", "SMILE", "WAVE"));

  EXPECT_EQ(NewOnAction({})->ActionText(), "");
  auto t = NewThing();
  EXPECT_EQ(has::FindOnAction(t).ActionText(), "");
  EXPECT_EQ(has::FindOnCleanup(t).CleanupText(), "");
  EXPECT_EQ(has::FindOnReset(t).ResetText(), "");
}

}  // namespace
}  // namespace veskar::attr
