// Tests of the stack traces that the event queue (and every task boundary) logs.
#include "runtime/stacktrace.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace veskar::runtime {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

[[gnu::noinline]] void ThrowFromDeepInside(int depth) {
  if (depth == 0) throw std::runtime_error("deep");
  ThrowFromDeepInside(depth - 1);
  asm volatile("");  // keeps the recursion from becoming a loop
}

[[gnu::noinline]] int ReadPastTheEnd(const std::vector<int>& v) { return v.at(v.size()); }

[[gnu::noinline]] void ThrowSecond() { throw std::logic_error("second"); }

// The trace is that of the throw, although the stack was unwound to the catch.
TEST(StackTraceTest, ExceptionTraceNamesTheThrower) {
  std::string trace, here;
  try {
    ThrowFromDeepInside(3);
  } catch (const std::exception&) {
    trace = ExceptionTrace();
    here = CurrentTrace();
  }
  EXPECT_THAT(trace, HasSubstr("ThrowFromDeepInside"));
  EXPECT_THAT(trace, HasSubstr("ExceptionTraceNamesTheThrower"));
  EXPECT_THAT(here, Not(HasSubstr("ThrowFromDeepInside")));
  EXPECT_THAT(here, HasSubstr("ExceptionTraceNamesTheThrower"));
}

// Throws inside the standard library are seen too.
TEST(StackTraceTest, LibraryThrowNamesTheCaller) {
  std::vector<int> v{1, 2};
  try {
    ReadPastTheEnd(v);
  } catch (const std::out_of_range&) {
    EXPECT_THAT(ExceptionTrace(), HasSubstr("ReadPastTheEnd"));
  }
}

// An exception thrown and caught while another is being handled does not take the
// first one's trace, nor does a rethrow lose it.
TEST(StackTraceTest, NestedExceptionsKeepTheirOwnTraces) {
  try {
    try {
      ThrowFromDeepInside(1);
    } catch (...) {
      try {
        ThrowSecond();
      } catch (...) {
        EXPECT_THAT(ExceptionTrace(), HasSubstr("ThrowSecond"));
      }
      EXPECT_THAT(ExceptionTrace(), HasSubstr("ThrowFromDeepInside"));
      throw;
    }
  } catch (...) {
    std::string trace = ExceptionTrace();
    EXPECT_THAT(trace, HasSubstr("ThrowFromDeepInside"));
    EXPECT_THAT(trace, Not(HasSubstr("ThrowSecond")));
  }
}

// Without a record of the throw (none in flight, or thrown on another thread) the
// trace is the current stack.
TEST(StackTraceTest, FallsBackToTheCurrentStack) {
  EXPECT_THAT(ExceptionTrace(), HasSubstr("FallsBackToTheCurrentStack"));

  std::exception_ptr elsewhere;
  std::thread([&] {
    try {
      ThrowFromDeepInside(0);
    } catch (...) {
      elsewhere = std::current_exception();
    }
  }).join();
  try {
    std::rethrow_exception(elsewhere);
  } catch (...) {
    std::string trace = ExceptionTrace();
    EXPECT_THAT(trace, HasSubstr("FallsBackToTheCurrentStack"));
    EXPECT_THAT(trace, Not(HasSubstr("ThrowFromDeepInside")));
  }
}

TEST(StackTraceTest, ExceptionMessage) {
  EXPECT_EQ(ExceptionMessage(), "no exception");
  try {
    throw std::runtime_error("the lamp broke");
  } catch (...) {
    EXPECT_EQ(ExceptionMessage(), "the lamp broke");
  }
  try {
    throw 42;
  } catch (...) {
    EXPECT_EQ(ExceptionMessage(), "exception of type int");
  }
}

}  // namespace
}  // namespace veskar::runtime
