// Text handling shared by the whole system: colour markup, word wrapping (Fold),
// joining wrapped lines (Unfold), English lists, capitalising, commented regular
// expressions, %q-style quoting, duration printing, the UTF-8 decoding, trimming and
// splitting into words that every package uses, and a locked word set.
//
// Thread safety: every free function is pure; a Dictionary may be read by many
// threads at once and written under its own lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace veskar::text {

// The hard space U+2420: part of a word while folding, a plain space afterwards.
inline constexpr std::string_view kHardSpace = "\u2420";

// What Fold does with hard spaces once the lines are made.
enum class HardSpaces {
  kPlain,  // each becomes a plain space: the text is shown to a player
  kKeep,   // each stays as it is: the text is written to a file and read again
};

// Colour escape sequences.
inline constexpr std::string_view kReset = "\x1b[0m";
inline constexpr std::string_view kRed = "\x1b[31m";
inline constexpr std::string_view kGreen = "\x1b[32m";
inline constexpr std::string_view kYellow = "\x1b[33m";
inline constexpr std::string_view kBlue = "\x1b[34m";
inline constexpr std::string_view kMagenta = "\x1b[35m";
inline constexpr std::string_view kCyan = "\x1b[36m";
inline constexpr std::string_view kWhite = "\x1b[37m";

// Replaces colour markup such as "[RED]" by its escape sequence. Markup is matched
// exactly ("[red]" stays); unknown names stay.
std::string Colorize(std::string_view in);
// Wraps in to at most width visible characters per line, with CR LF line ends. Input
// line breaks remain, runs of spaces between words shrink to one, leading indentation
// stays, and a word longer than width stands alone unbroken. Escape sequences and
// combining marks take no width; a hard space joins words and becomes a plain space.
// When width < 1 or the text is no longer than width bytes nothing wraps: only the
// trailing white space goes and line ends become CR LF. With HardSpaces::kKeep the hard
// spaces join words all the same but stay in the result.
std::string Fold(std::string_view in, int width, HardSpaces hard = HardSpaces::kPlain);
// Whether Fold(in, width) wraps a text of size bytes (it is longer than width, and
// width is at least 1) rather than only trimming it and converting its line ends.
bool FoldWraps(size_t size, int width);
// Fold of in as a part of a longer text that wraps (wrap) or does not. A text that
// is folded in parts folds as a whole: when head ends with a line feed and rest has
// none, Fold(head + rest, width) is FoldAs(head, width, w) + FoldAs(rest, width, w)
// with w = FoldWraps(head.size() + rest.size(), width). So a block written to many
// connections is folded once and each connection's own ending (its prompt) alone.
std::string FoldAs(std::string_view in, int width, bool wrap, HardSpaces hard = HardSpaces::kPlain);
// As FoldAs, appended to out.
void AppendFoldAs(std::string& out, std::string_view in, int width, bool wrap,
                  HardSpaces hard = HardSpaces::kPlain);
// Joins the lines of each paragraph with single spaces. A line break stays before an
// empty line and before a line that begins with white space (after colour escapes);
// trailing white space of every line goes.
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
// s unchanged when it is plain printable UTF-8 (IsPrint for every character) and does
// not begin with a double quote; Quote(s) otherwise. For values from files and the
// environment in log lines with fixed text: a plain name or ref reads as before, while a
// line feed cannot forge a log line and escape bytes never reach the terminal. A value
// that begins with a double quote is quoted so that it cannot pass for a quoted one.
std::string QuoteIfUnsafe(std::string_view s);
// A duration largest unit first: 10s, 1m30s, 2h0m0s, 1.5s, 250ms, 0s.
std::string DurationString(std::chrono::nanoseconds d);

// Unicode case mapping of UTF-8 text, one character at a time (simple case mapping, so
// the length in characters never changes). Bytes that are not valid UTF-8 are copied
// unchanged: a word with a stray Latin-1 byte still round-trips.
std::string ToUpper(std::string_view s);
std::string ToLower(std::string_view s);
// Unicode white space: tab, LF, VT, FF, CR, space, U+0085, U+00A0 and the space, line
// and paragraph separators.
bool IsSpace(char32_t c) noexcept;
// White space other than line feed.
inline bool IsSpaceNotLF(char32_t c) noexcept { return c != U'\n' && IsSpace(c); }
// Printable: a letter, mark, number, punctuation or symbol, or the ASCII space.
bool IsPrint(char32_t c) noexcept;

// One character decoded from UTF-8.
struct DecodedRune {
  char32_t rune;  // U+FFFD for an invalid or truncated sequence
  int size;       // bytes used: 1 for an invalid byte, 0 only for empty input
};
// Decodes the first character of s. Overlong forms, surrogates and values above
// U+10FFFF are invalid and decode as U+FFFD with size 1.
DecodedRune DecodeRune(std::string_view s) noexcept;
// Decodes the last character of s by the same rule: the bytes that end s decode as one
// character only when they are its whole valid form; otherwise the last byte is U+FFFD
// with size 1. So walking back from the end meets every character walking forward meets.
DecodedRune DecodeLastRune(std::string_view s) noexcept;
// Appends the UTF-8 form of c to *out (U+FFFD when c is no character).
void AppendRune(std::string* out, char32_t c);

// s without the characters at its start (TrimLeftFunc), its end (TrimRightFunc) or both
// (TrimFunc) for which pred(char32_t) is true. Bytes that are not UTF-8 are U+FFFD.
template <class Pred>
std::string_view TrimLeftFunc(std::string_view s, Pred pred) {
  while (!s.empty()) {
    DecodedRune r = DecodeRune(s);
    if (!pred(r.rune)) break;
    s.remove_prefix(static_cast<size_t>(r.size));
  }
  return s;
}
template <class Pred>
std::string_view TrimRightFunc(std::string_view s, Pred pred) {
  while (!s.empty()) {
    DecodedRune r = DecodeLastRune(s);
    if (!pred(r.rune)) break;
    s.remove_suffix(static_cast<size_t>(r.size));
  }
  return s;
}
template <class Pred>
std::string_view TrimFunc(std::string_view s, Pred pred) {
  return TrimRightFunc(TrimLeftFunc(s, pred), pred);
}
// s without the Unicode white space (IsSpace) at its start and end.
std::string_view TrimSpace(std::string_view s);

// The words of s: the runs of characters between runs of Unicode white space, in order.
std::vector<std::string_view> Fields(std::string_view s);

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
  // Lets Contains look up a string_view without making a string.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  mutable std::shared_mutex mu_;
  std::unordered_set<std::string, Hash, std::equal_to<>> words_;  // Guarded by mu_.
};

}  // namespace veskar::text
