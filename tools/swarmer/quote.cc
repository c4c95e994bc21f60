#include "quote.h"

#include <utf8proc.h>

#include <fmt/format.h>

namespace veskar::swarmer {

namespace {

// Printable: a letter, mark, number, punctuation or symbol (the ASCII space is handled
// by the caller).
bool Printable(utf8proc_int32_t c) {
  // Unassigned code points count as unprintable, so the answer for new characters depends on the
  // library's Unicode tables.
  switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (b >= 0x20 && b < 0x7f) {
            out.push_back(static_cast<char>(b));
          } else {
            out += fmt::format("\\x{:02x}", b);
          }
      }
      continue;
    }
    utf8proc_int32_t c = 0;
    utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                          static_cast<utf8proc_ssize_t>(s.size() - i), &c);
    // For the bytes e2 28, decoding fails at e2, which becomes \xe2, and 28 is then read as a
    // plain "(".
    if (n <= 0) {
      // One bad byte is escaped and decoding starts again at the next one.
      out += fmt::format("\\x{:02x}", b);
      ++i;
    } else if (Printable(c)) {
      out.append(s.substr(i, static_cast<size_t>(n)));
      i += static_cast<size_t>(n);
    } else {
      out += c < 0x10000 ? fmt::format("\\u{:04x}", c) : fmt::format("\\U{:08x}", c);
      i += static_cast<size_t>(n);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace veskar::swarmer
