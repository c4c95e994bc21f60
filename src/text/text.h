// Text handling shared by the whole system: colour markup, word wrapping (Fold),
// joining wrapped lines (Unfold), English lists, capitalising, commented regular
// expressions, %q-style quoting, duration printing and a locked word set.
//
// Thread safety: every free function is pure; a Dictionary may be read by many
// threads at once and written under its own lock.
#pragma once

#include <chrono>
#include <initializer_list>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

namespace veskar::text {

// The hard space U+2420: part of a word while folding, a plain space afterwards.
inline constexpr std::string_view kHardSpace = "\u2420";

// Colour escape sequences.
inline constexpr std::string_view kReset = "\x1b[0m";
inline constexpr std::string_view kRed = "\x1b[31m";
inline constexpr std::string_view kGreen = "\x1b[32m";
inline constexpr std::string_view kYellow = "\x1b[33m";
inline constexpr std::string_view kBlue = "\x1b[34m";
inline constexpr std::string_view kMagenta = "\x1b[35m";
inline constexpr std::string_view kCyan = "\x1b[36m";
inline constexpr std::string_view kWhite = "\x1b[37m";

// Replaces colour markup such as "[RED]" by its escape sequence.
std::string Colorize(std::string_view in);
// Wraps in to at most width visible characters per line, with CR LF line ends.
std::string Fold(std::string_view in, int width);
// Joins the wrapped lines of each paragraph with single spaces.
std::string Unfold(std::string_view in);
// "a", "a and b", "a, b and c".
std::string List(std::span<const std::string> items);
// The first character in Unicode title case, the rest unchanged.
std::string TitleFirst(std::string_view s);
// A commented, multi-line regular expression with comments and layout removed.
std::string Uncomment(std::string_view pattern);

// The value in double quotes with escapes for unprintable characters and bad UTF-8
// (the log's %q).
std::string Quote(std::string_view s);
// A duration largest unit first: 10s, 1m30s, 2h0m0s, 1.5s, 250ms, 0s.
std::string DurationString(std::chrono::nanoseconds d);

// Unicode case mapping and classification of UTF-8 text.
std::string ToUpper(std::string_view s);
std::string ToLower(std::string_view s);
bool IsSpace(char32_t c);  // Unicode white space

// A set of upper-cased words, safe to read from many threads.
class Dictionary {
 public:
  Dictionary() = default;
  Dictionary(std::initializer_list<std::string_view> words);
  // Adds the upper-cased words.
  void Add(std::initializer_list<std::string_view> words);
  void Add(std::string_view word);
  // Whether the upper-cased word is in the set.
  bool Contains(std::string_view word) const;

 private:
  mutable std::shared_mutex mu_;
  std::unordered_set<std::string> words_;  // Guarded by mu_.
};

}  // namespace veskar::text
