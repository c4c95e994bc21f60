// Colour markup, lists, capitals, commented patterns, quoting, durations, Unicode
// helpers and the word set. Fold and Unfold live in fold.cc.

#include "text/text.h"

#include <cstdint>
#include <mutex>

#include <re2/re2.h>
#include <utf8proc.h>

namespace veskar::text {

namespace {

// Colour markup and its escape sequence. No markup name contains another, and no
// sequence contains "]" or a letter that could start a name, so one left-to-right scan
// gives the same result as replacing each name in turn.
struct Markup {
  std::string_view name;
  std::string_view sequence;
};
constexpr Markup kColorTable[] = {
    {"[RESET]", "\x1b[0m"},      {"[BOLD]", "\x1b[1m"},      {"[NORMAL]", "\x1b[22m"},
    {"[BLACK]", "\x1b[30m"},     {"[RED]", "\x1b[31m"},      {"[GREEN]", "\x1b[32m"},
    {"[BROWN]", "\x1b[33m"},     {"[YELLOW]", "\x1b[33m"},   {"[BLUE]", "\x1b[34m"},
    {"[MAGENTA]", "\x1b[35m"},   {"[CYAN]", "\x1b[36m"},     {"[WHITE]", "\x1b[37m"},
    {"[BGBLACK]", "\x1b[40m"},   {"[BGRED]", "\x1b[41m"},    {"[BGGREEN]", "\x1b[42m"},
    {"[BGBROWN]", "\x1b[43m"},   {"[BGYELLOW]", "\x1b[43m"}, {"[BGBLUE]", "\x1b[44m"},
    {"[BGMAGENTA]", "\x1b[45m"}, {"[BGCYAN]", "\x1b[46m"},   {"[BGWHITE]", "\x1b[47m"},
};
constexpr size_t kLongestMarkup = 11;  // "[BGMAGENTA]"

// The escape sequence of a markup name, or an empty view.
std::string_view FindMarkup(std::string_view name) {
  for (const Markup& m : kColorTable) {
    if (m.name == name) return m.sequence;
  }
  return {};
}

constexpr char kHex[] = "0123456789abcdef";

void AppendHex(std::string* out, uint32_t v, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out->push_back(kHex[(v >> shift) & 0xF]);
}

// Case-maps s one character at a time with map; invalid bytes are copied.
std::string MapCase(std::string_view s, utf8proc_int32_t (*map)(utf8proc_int32_t),
                    char (*ascii)(char)) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(ascii(static_cast<char>(b)));
      ++i;
      continue;
    }
    DecodedRune r = DecodeRune(s.substr(i));
    if (r.size == 1) {
      out.push_back(static_cast<char>(b));
    } else {
      AppendRune(&out, static_cast<char32_t>(map(static_cast<utf8proc_int32_t>(r.rune))));
    }
    i += static_cast<size_t>(r.size);
  }
  return out;
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Writes the digits of v ending just before end; returns the new start.
char* FormatInt(char* end, uint64_t v) {
  if (v == 0) {
    *--end = '0';
    return end;
  }
  while (v > 0) {
    *--end = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return end;
}

// Writes the fraction v / 10^precision (without trailing zeros, and without the point
// when it is zero) ending just before *end; moves *end to its start and returns
// v / 10^precision.
uint64_t FormatFraction(char** end, uint64_t v, int precision) {
  bool print = false;
  for (int i = 0; i < precision; ++i) {
    int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) *--*end = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) *--*end = '.';
  return v;
}

}  // namespace

DecodedRune DecodeRune(std::string_view s) noexcept {
  if (s.empty()) return {0, 0};
  unsigned char b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) return {b, 1};
  utf8proc_int32_t c;
  utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                        static_cast<utf8proc_ssize_t>(s.size()), &c);
  if (n <= 0) return {0xFFFD, 1};
  return {static_cast<char32_t>(c), static_cast<int>(n)};
}

DecodedRune DecodeLastRune(std::string_view s) noexcept {
  if (s.empty()) return {0, 0};
  size_t n = s.size();
  unsigned char last = static_cast<unsigned char>(s[n - 1]);
  if (last < 0x80) return {last, 1};
  // A character takes at most four bytes: back over at most three continuation bytes.
  size_t start = n - 1;
  size_t limit = n >= 4 ? n - 4 : 0;
  while (start > limit && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  DecodedRune r = DecodeRune(s.substr(start));
  if (start + static_cast<size_t>(r.size) != n) return {0xFFFD, 1};
  return r;
}

std::string_view TrimSpace(std::string_view s) {
  return TrimFunc(s, [](char32_t c) { return IsSpace(c); });
}

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> fields;
  size_t start = std::string_view::npos;  // start of the field being read
  size_t i = 0;
  while (i < s.size()) {
    DecodedRune r = DecodeRune(s.substr(i));
    if (IsSpace(r.rune)) {
      if (start != std::string_view::npos) {
        fields.push_back(s.substr(start, i - start));
        start = std::string_view::npos;
      }
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += static_cast<size_t>(r.size);
  }
  if (start != std::string_view::npos) fields.push_back(s.substr(start));
  return fields;
}

void AppendRune(std::string* out, char32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
    return;
  }
  utf8proc_uint8_t buf[4];
  if (!utf8proc_codepoint_valid(static_cast<utf8proc_int32_t>(c))) c = 0xFFFD;
  utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
  out->append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

bool IsSpace(char32_t c) noexcept {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  if (c == 0x85 || c == 0xA0) return true;
  if (c < 0x100 || c > 0x10FFFF) return false;
  utf8proc_category_t cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
}

bool IsPrint(char32_t c) noexcept {
  if (c < 0x80) return c >= 0x20 && c < 0x7F;
  if (c > 0x10FFFF) return false;
  utf8proc_category_t cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_SO;
}

std::string ToUpper(std::string_view s) { return MapCase(s, utf8proc_toupper, AsciiUpper); }

std::string ToLower(std::string_view s) { return MapCase(s, utf8proc_tolower, AsciiLower); }

std::string Colorize(std::string_view in) {
  if (in.find(']') == std::string_view::npos) return std::string(in);
  std::string out;
  out.reserve(in.size());
  size_t copied = 0;  // in[0, copied) is in out
  for (size_t open = in.find('['); open != std::string_view::npos; open = in.find('[', open + 1)) {
    // Only the next few bytes can close a markup name.
    size_t close = in.substr(0, open + kLongestMarkup).find(']', open + 1);
    if (close == std::string_view::npos) continue;
    std::string_view sequence = FindMarkup(in.substr(open, close - open + 1));
    if (sequence.empty()) continue;
    out.append(in.substr(copied, open - copied));
    out.append(sequence);
    copied = close + 1;
    open = close;
  }
  out.append(in.substr(copied));
  return out;
}

std::string List(std::span<const std::string> items) {
  if (items.empty()) return {};
  if (items.size() == 1) return items[0];
  size_t size = 5;
  for (const std::string& item : items) size += item.size() + 2;
  std::string out;
  out.reserve(size);
  for (size_t i = 0; i + 1 < items.size(); ++i) {
    if (i > 0) out.append(", ");
    out.append(items[i]);
  }
  out.append(" and ");
  out.append(items.back());
  return out;
}

std::string TitleFirst(std::string_view s) {
  if (s.empty()) return {};
  DecodedRune r = DecodeRune(s);
  if (r.size == 1 && static_cast<unsigned char>(s[0]) >= 0x80) return std::string(s);
  std::string out;
  out.reserve(s.size() + 4);
  AppendRune(&out, static_cast<char32_t>(utf8proc_totitle(static_cast<utf8proc_int32_t>(r.rune))));
  out.append(s.substr(static_cast<size_t>(r.size)));
  return out;
}

std::string Uncomment(std::string_view pattern) {
  // A comment is optional white space, "#", one white-space character and the rest of
  // the line; a "#" with no white space after it (as in "[#]") is part of the pattern.
  static const RE2 kUncomment(R"((?m)(?:\s*#\s.*$|^\s+|\s*\n))");
  std::string out(pattern);
  RE2::GlobalReplace(&out, kUncomment, "");
  return out;
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      switch (b) {
        case '"':
          out.append("\\\"");
          continue;
        case '\\':
          out.append("\\\\");
          continue;
        case '\a':
          out.append("\\a");
          continue;
        case '\b':
          out.append("\\b");
          continue;
        case '\f':
          out.append("\\f");
          continue;
        case '\n':
          out.append("\\n");
          continue;
        case '\r':
          out.append("\\r");
          continue;
        case '\t':
          out.append("\\t");
          continue;
        case '\v':
          out.append("\\v");
          continue;
      }
      if (b >= 0x20 && b < 0x7F) {
        out.push_back(static_cast<char>(b));
      } else {
        out.append("\\x");
        AppendHex(&out, b, 2);
      }
      continue;
    }
    DecodedRune r = DecodeRune(s.substr(i));
    if (r.size == 1) {  // not UTF-8: show the byte
      out.append("\\x");
      AppendHex(&out, b, 2);
    } else if (IsPrint(r.rune)) {
      out.append(s.substr(i, static_cast<size_t>(r.size)));
    } else if (r.rune < 0x10000) {
      out.append("\\u");
      AppendHex(&out, r.rune, 4);
    } else {
      out.append("\\U");
      AppendHex(&out, r.rune, 8);
    }
    i += static_cast<size_t>(r.size);
  }
  out.push_back('"');
  return out;
}

std::string QuoteIfUnsafe(std::string_view s) {
  if (!s.empty() && s.front() == '"') return Quote(s);
  for (size_t i = 0; i < s.size();) {
    DecodedRune r = DecodeRune(s.substr(i));
    // U+FFFD is printable, so a lone bad byte is told apart by its size.
    if ((r.size == 1 && static_cast<unsigned char>(s[i]) >= 0x80) || !IsPrint(r.rune)) {
      return Quote(s);
    }
    i += static_cast<size_t>(r.size);
  }
  return std::string(s);
}

std::string DurationString(std::chrono::nanoseconds d) {
  // Filled from the end: at most "-2562047h47m16.854775808s".
  char buf[32];
  char* end = buf + sizeof buf;
  char* w = end;
  int64_t n = d.count();
  bool negative = n < 0;
  uint64_t u = negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  if (u < 1'000'000'000) {
    if (u == 0) return "0s";
    int precision = 0;
    *--w = 's';
    if (u < 1'000) {
      *--w = 'n';
    } else if (u < 1'000'000) {
      precision = 3;
      w -= 2;
      w[0] = '\xC2';  // U+00B5 MICRO SIGN
      w[1] = '\xB5';
    } else {
      precision = 6;
      *--w = 'm';
    }
    u = FormatFraction(&w, u, precision);
    w = FormatInt(w, u);
  } else {
    *--w = 's';
    u = FormatFraction(&w, u, 9);
    w = FormatInt(w, u % 60);
    u /= 60;
    if (u > 0) {
      *--w = 'm';
      w = FormatInt(w, u % 60);
      u /= 60;
      if (u > 0) {
        *--w = 'h';
        w = FormatInt(w, u);
      }
    }
  }
  if (negative) *--w = '-';
  return std::string(w, end);
}

Dictionary::Dictionary(std::initializer_list<std::string_view> words) { Add(words); }

void Dictionary::Add(std::initializer_list<std::string_view> words) {
  std::unique_lock lock(mu_);
  for (std::string_view word : words) words_.insert(ToUpper(word));
}

void Dictionary::Add(std::string_view word) {
  std::string upper = ToUpper(word);
  std::unique_lock lock(mu_);
  words_.insert(std::move(upper));
}

bool Dictionary::Contains(std::string_view word) const {
  // Words that are already upper-case ASCII, as the command parser hands them over,
  // are looked up without a copy.
  bool upper = true;
  for (char c : word) {
    if ((c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80) {
      upper = false;
      break;
    }
  }
  if (upper) {
    std::shared_lock lock(mu_);
    return words_.find(word) != words_.end();
  }
  std::string key = ToUpper(word);
  std::shared_lock lock(mu_);
  return words_.find(std::string_view(key)) != words_.end();
}

}  // namespace veskar::text
