/*
 * Decodes and encodes single characters through utf8proc, with U+FFFD standing in for whatever
 * cannot be converted. The backward decoder finds a start byte and relies on the forward one to
 * check the sequence.
 */
#include "recordjar/internal/utf8.h"

#include <utf8proc.h>

#include "text/text.h"

namespace veskar::recordjar::internal {

Rune DecodeRune(std::string_view s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1};
  utf8proc_int32_t c = 0;
  utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                        static_cast<utf8proc_ssize_t>(s.size() - i), &c);
  // Size 1 keeps a caller's loop advancing past a bad byte.
  if (n <= 0 || c < 0) return {kReplacement, 1};
  return {static_cast<char32_t>(c), static_cast<size_t>(n)};
}

Rune DecodeLastRune(std::string_view s) {
  size_t n = s.size();
  auto last = static_cast<unsigned char>(s[n - 1]);
  if (last < 0x80) return {last, 1};
  // Step back over at most three continuation bytes to the start of the sequence.
  size_t start = n - 1;
  // The longest UTF-8 sequence has four bytes.
  size_t limit = n >= 4 ? n - 4 : 0;
  while (start > limit && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  Rune r = DecodeRune(s, start);
  // For C3 A9 80 the decode from C3 ends after two bytes, so the final 80 is malformed by itself.
  if (start + r.size != n) return {kReplacement, 1};
  return r;
}

void AppendRune(std::string* out, char32_t c) {
  utf8proc_uint8_t buf[4];
  utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
  if (n <= 0) {
    // This recurses once at most, since U+FFFD can be encoded.
    AppendRune(out, kReplacement);
    return;
  }
  out->append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

bool IsSpace(char32_t c) { return text::IsSpace(c); }

}  // namespace veskar::recordjar::internal
