#include "attr/thing.h"

#include <gtest/gtest.h>

namespace veskar::attr {
namespace {

TEST(ThingTest, Placeholder) { EXPECT_TRUE(NewThing() != nullptr); }

}  // namespace
}  // namespace veskar::attr
