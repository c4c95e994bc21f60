/*
 * Feeds a table of raw input lines to Clean and compares the text left with the text wanted. Each
 * row passes through Cleaned, which also checks the rest of the buffer, so one row tests both the
 * editing and the wiping.
 */
#include "comms/clean.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace veskar::comms {
namespace {

// Runs Clean on a copy of raw; fails the test when bytes past the clean text are not
// all zero (a copy of the typed input would linger there).
std::string Cleaned(const std::string& raw) {
  std::vector<char> buf(raw.begin(), raw.end());
  const size_t n = Clean(buf);
  // For "ab\bc" the buffer has 4 bytes and n is 2, so bytes 2 and 3 must be zero.
  for (size_t i = n; i < buf.size(); ++i) {
    EXPECT_EQ(buf[i], 0) << "byte " << i << " left behind for input "
                         << testing::PrintToString(raw);
  }
  // Built from the length, so a NUL wrongly kept shows up as a mismatch instead of ending the
  // string early.
  return std::string(buf.data(), n);
}

TEST(CleanTest, FiltersAndEdits) {
  // Some literals are split because a hex escape takes in every hex digit after it: "\x7fcd" would
  // be one escape.
  const struct {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"plain", "look north", "look north"},
      {"CR LF line end", "hello\r\n", "hello"},
      {"tab and escape dropped", "a\tb\x1b[Ac", "ab[Ac"},
      {"telnet negotiation", "\xff\xfb\x01\xff\xfd\x03hi", "hi"},
      {"backspace edits", "ab\bc", "ac"},
      {"delete edits",
       "ab\x7f\x7f"
       "cd",
       "cd"},
      {"backspace at start ignored", "\b\bx", "x"},
      {"UTF-8 kept", "caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"backspace removes a whole character", "a\xe2\x82\xac\b", "a"},
      {"combining mark takes its base", "xe\xcc\x81\b", "x"},
      {"several marks and their base", "xe\xcc\x81\xcc\xa3\b", "x"},
      {"backspace stops at the start", "\xc3\xa9\b\b\b", ""},
      {"ASCII after a mark: only it goes",
       "e\xcc\x81"
       "b\b",
       "e\xcc\x81"},
      {"C1 control dropped", "\xc2\x85x\xc2\x9f", "x"},
      {"literal U+FFFD dropped",
       "a\xef\xbf\xbd"
       "b",
       "ab"},
      {"truncated sequence dropped",
       "\xe2\x82"
       "a",
       "a"},
      {"surrogate bytes dropped", "\xed\xa0\x80z", "z"},
      {"NUL dropped", std::string("a\0b", 3), "ab"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cleaned(c.in), c.want) << c.name;
  }
}

}  // namespace
}  // namespace veskar::comms
