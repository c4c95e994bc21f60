// Small UTF-8 helpers shared by the record jar reader, writer and codecs: decoding one
// character with the replacement character for malformed bytes, and trimming Unicode
// white space. Only the recordjar package includes this header.
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veskar::recordjar::internal {

// The character that stands for a malformed byte.
inline constexpr char32_t kReplacement = U'\uFFFD';

// One decoded character and the number of bytes it took.
struct Rune {
  char32_t c;
  size_t size;
};

// The character starting at s[i] (i < s.size()). A malformed or truncated sequence
// reads as U+FFFD of size 1, so every byte is consumed exactly once.
Rune DecodeRune(std::string_view s, size_t i);

// The character that ends s (s not empty), with the same rule for malformed bytes.
Rune DecodeLastRune(std::string_view s);

// Appends c to *out in UTF-8.
void AppendRune(std::string* out, char32_t c);

// Unicode white space (the text package's definition).
bool IsSpace(char32_t c);
// White space that is not a line feed.
inline bool IsSpaceNotLF(char32_t c) { return c != U'\n' && IsSpace(c); }

// s without leading and trailing characters for which pred is true.
template <class Pred>
std::string_view TrimLeft(std::string_view s, Pred pred) {
  size_t i = 0;
  while (i < s.size()) {
    Rune r = DecodeRune(s, i);
    if (!pred(r.c)) break;
    i += r.size;
  }
  return s.substr(i);
}
template <class Pred>
std::string_view TrimRight(std::string_view s, Pred pred) {
  while (!s.empty()) {
    Rune r = DecodeLastRune(s);
    if (!pred(r.c)) break;
    s.remove_suffix(r.size);
  }
  return s;
}
template <class Pred>
std::string_view Trim(std::string_view s, Pred pred) {
  return TrimRight(TrimLeft(s, pred), pred);
}

// s without surrounding Unicode white space.
inline std::string_view TrimSpace(std::string_view s) {
  return Trim(s, [](char32_t c) { return IsSpace(c); });
}

}  // namespace veskar::recordjar::internal
