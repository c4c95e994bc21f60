#include "comms/clean.h"

#include <utf8proc.h>

namespace veskar::comms {
namespace {

constexpr unsigned char kBackspace = 8;
constexpr unsigned char kDelete = 127;

bool Printable(unsigned char b) { return b >= 32 && b <= 126; }
bool Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The character that ends text[0, w): its first byte and its code point. The kept
// text is always well-formed UTF-8.
size_t LastCharStart(const char* text, size_t w) {
  size_t i = w - 1;
  while (i > 0 && Continuation(static_cast<unsigned char>(text[i]))) --i;
  return i;
}

bool CombiningMark(utf8proc_int32_t c) {
  const utf8proc_category_t cat = utf8proc_category(c);
  return cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_ME;
}

// Removes whole characters from the end of text[0, *w): the last one, and while the
// one just removed was a combining mark the one before it too.
void RubOut(char* text, size_t* w) {
  while (*w > 0) {
    const size_t start = LastCharStart(text, *w);
    utf8proc_int32_t c = -1;
    utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text + start),
                     static_cast<utf8proc_ssize_t>(*w - start), &c);
    for (size_t i = start; i < *w; ++i) text[i] = 0;
    *w = start;
    if (!CombiningMark(c)) break;
  }
}

}  // namespace

size_t Clean(std::span<char> line) noexcept {
  char* p = line.data();
  const size_t n = line.size();
  size_t w = 0;
  size_t r = 0;
  while (r < n) {
    const auto b = static_cast<unsigned char>(p[r]);
    if (Printable(b)) {
      p[r++] = 0;
      p[w++] = static_cast<char>(b);
      continue;
    }
    if (b == kBackspace || b == kDelete) {
      p[r++] = 0;
      if (w == 0) continue;
      if (Printable(static_cast<unsigned char>(p[w - 1]))) {
        p[--w] = 0;
      } else {
        RubOut(p, &w);
      }
      continue;
    }
    if (b < 32) {
      p[r++] = 0;
      continue;
    }
    // One UTF-8 character; a bad byte counts as a one-byte U+FFFD.
    utf8proc_int32_t c = -1;
    utf8proc_ssize_t len = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(p + r),
                                            static_cast<utf8proc_ssize_t>(n - r), &c);
    if (len < 1) {
      len = 1;
      c = 0xFFFD;
    }
    const bool keep = !(c >= 0x80 && c <= 0x9F) && c != 0xFFFD;
    for (utf8proc_ssize_t i = 0; i < len; ++i) {
      const char byte = p[r];
      p[r++] = 0;
      if (keep) p[w++] = byte;
    }
  }
  return w;
}

}  // namespace veskar::comms
