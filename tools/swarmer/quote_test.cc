#include "quote.h"

#include <gtest/gtest.h>

namespace veskar::swarmer {
namespace {

// The escapes a server's response needs in a log line: colours, line ends, quotes, bad
// bytes and unprintable characters; printable UTF-8 stays as it is.
TEST(QuoteTest, Escapes) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"\x1b[35m>", R"("\x1b[35m>")"},
      {"a\r\nb\t\"c\\", R"("a\r\nb\t\"c\\")"},
      {std::string("\0\x7f", 2), R"("\x00\x7f")"},
      {"caf\xc3\xa9 \xe2\x86\x92", "\"caf\xc3\xa9 \xe2\x86\x92\""},
      {"\xff"
       "a\xc3",
       R"("\xffa\xc3")"},
      {"\xc2\x85\xc2\xa0\xef\xbb\xbf", R"("\u0085\u00a0\ufeff")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want);
}

}  // namespace
}  // namespace veskar::swarmer
