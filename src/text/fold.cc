// Word wrapping (Fold) and joining wrapped lines (Unfold).
//
// Both copy bytes that are not valid UTF-8 unchanged (in Fold each counts as one
// visible character), so a file folded on writing keeps every byte it had.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include <utf8proc.h>

#include "text/text.h"

namespace veskar::text {

namespace {

constexpr char kEsc = '\x1b';

// The size of s without the white space other than LF at its end.
size_t TrimmedSize(std::string_view s) { return TrimRightFunc(s, IsSpaceNotLF).size(); }

// The text after any leading colour escape sequences (ESC "[", digits and ";", "m").
// An unfinished or other sequence stops the scan; the text is returned from its start.
std::string_view ConsumeEscape(std::string_view text) {
  while (text.size() >= 2 && text[0] == kEsc && text[1] == '[') {
    size_t i = 2;
    while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == ';')) ++i;
    if (i == text.size() || text[i] != 'm') return text;
    text.remove_prefix(i + 1);
  }
  return text;
}

// Whether text, after leading escape sequences, begins with white space. lf_follows
// says that a line feed comes after text, for when nothing but escapes remain.
bool SpacePrefix(std::string_view text, bool lf_follows) {
  std::string_view rest = ConsumeEscape(text);
  if (rest.empty()) return lf_follows;
  return IsSpace(DecodeRune(rest).rune);
}

// Copies word to out with every hard space turned into a plain space; returns the end
// of the copy.
char* CopyWord(char* out, std::string_view word) {
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] == kHardSpace[0] && word.substr(i, kHardSpace.size()) == kHardSpace) {
      *out++ = ' ';
      i += kHardSpace.size() - 1;
    } else {
      *out++ = word[i];
    }
  }
  return out;
}

// Text that fits: trailing white space removed, hard spaces made plain unless kept, CR LF
// line ends.
// The mode is a template argument: this loop runs over every byte of most messages.
template <HardSpaces kHard>
void FoldShort(std::string& out, std::string_view in) {
  in = in.substr(0, TrimmedSize(in));
  out.reserve(out.size() + in.size() + in.size() / 8 + 8);
  size_t start = 0;  // in[start, i) is still to be copied
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\n') {
      out.append(in.data() + start, i - start);
      out.append("\r\n");
      start = i + 1;
    } else if (kHard == HardSpaces::kPlain && in[i] == kHardSpace[0] &&
               in.substr(i, kHardSpace.size()) == kHardSpace) {
      out.append(in.data() + start, i - start);
      out.push_back(' ');
      i += kHardSpace.size() - 1;
      start = i + 1;
    }
  }
  out.append(in.data() + start, in.size() - start);
}

// How Fold treats a byte: most ASCII bytes are one visible character of a word.
enum ByteClass : uint8_t { kPlain, kSpace, kLineFeed, kEscape, kHigh };
constexpr std::array<ByteClass, 256> MakeByteClasses() {
  std::array<ByteClass, 256> t{};
  for (int b = 0x80; b < 0x100; ++b) t[b] = kHigh;
  t[' '] = kSpace;
  t['\n'] = kLineFeed;
  t[0x1b] = kEscape;
  return t;
}
constexpr std::array<ByteClass, 256> kByteClass = MakeByteClasses();

// Unicode non-spacing and enclosing marks take no width.
bool IsMark(char32_t c) {
  if (c > 0x10FFFF) return false;
  utf8proc_category_t cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_ME;
}

}  // namespace

bool FoldWraps(size_t size, int width) { return width >= 1 && static_cast<size_t>(width) < size; }

std::string Fold(std::string_view in, int width, HardSpaces hard) {
  return FoldAs(in, width, FoldWraps(in.size(), width), hard);
}

std::string FoldAs(std::string_view in, int width, bool wrap, HardSpaces hard) {
  std::string out;
  AppendFoldAs(out, in, width, wrap, hard);
  return out;
}

void AppendFoldAs(std::string& page, std::string_view in, int width, bool wrap, HardSpaces hard) {
  if (!wrap || width < 1) {
    if (hard == HardSpaces::kPlain) {
      FoldShort<HardSpaces::kPlain>(page, in);
    } else {
      FoldShort<HardSpaces::kKeep>(page, in);
    }
    return;
  }
  const bool plain = hard == HardSpaces::kPlain;

  // A word is always a run of the input, so it is kept as the span in[word_start, i).
  // The line holds words from disjoint runs with one space between them, so it never
  // outgrows the input; for a typical message it lives on the stack.
  char stack_line[1024];
  std::unique_ptr<char[]> heap_line;
  char* line = stack_line;
  if (in.size() > sizeof stack_line) {
    heap_line = std::make_unique_for_overwrite<char[]>(in.size());
    line = heap_line.get();
  }
  size_t line_size = 0;  // bytes in line
  page.reserve(page.size() + in.size() + in.size() / 8 + 24);
  size_t word_start = 0;
  int64_t word_len = 0;  // visible characters in the word, line and page
  int64_t line_len = 0;
  int64_t page_len = 0;
  int control = -1;   // position within an escape sequence, or -1 outside one
  bool blank = true;  // nothing but spaces since the line began

  bool hard_space = false;  // the word holds a hard space to make plain

  // The input is walked once with a line feed appended (i == in.size()).
  const size_t n = in.size();
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(in.data());
  for (size_t i = 0; i <= n;) {
    if (control < 0 && i < n && kByteClass[bytes[i]] == kPlain) {
      // A run of plain ASCII: one visible character of the word each.
      size_t j = i + 1;
      while (j < n && kByteClass[bytes[j]] == kPlain) ++j;
      word_len += static_cast<int64_t>(j - i);
      blank = false;
      i = j;
      continue;
    }
    char32_t r = '\n';
    size_t size = 1;
    if (i < n) {
      if (bytes[i] < 0x80) {
        r = bytes[i];
      } else {
        DecodedRune d = DecodeRune(in.substr(i));
        r = d.rune;
        size = static_cast<size_t>(d.size);
        hard_space = hard_space || (plain && r == U'\u2420');
      }
    }
    if (r == static_cast<char32_t>(kEsc)) control = 0;
    if (control >= 0) {
      if (r != '\n') {
        // Escape sequences take no width.
        ++control;
        if (control > 2 && r >= 64 && r <= 126) control = -1;
        i += size;
        continue;
      }
      // A line feed ends an unfinished sequence and still breaks the line, so a stray
      // escape cannot swallow the rest of the text.
      control = -1;
    }
    if (r > 126 && IsMark(r)) {
      i += size;
      continue;
    }
    if ((r != ' ' && r != '\n') || (r == ' ' && blank)) {
      // Spaces that begin a line belong to its first word, so indentation survives.
      ++word_len;
      blank = blank && r == ' ';
      i += size;
      continue;
    }

    // The word ends here.
    if (line_len + word_len + 1 > width) {
      if (page_len > 0 && line_len > 0) {
        page.append("\r\n");
        ++page_len;
      }
      page.append(line, line_size);
      page_len += line_len;
      line_size = 0;
      line_len = 0;
    }
    if (word_len > 0 && line_len > 0) {
      line[line_size++] = ' ';
      ++line_len;
    }
    if (hard_space) {
      line_size = static_cast<size_t>(
          CopyWord(line + line_size, in.substr(word_start, i - word_start)) - line);
      hard_space = false;
    } else {
      for (size_t k = word_start; k < i; ++k) line[line_size++] = in[k];
    }
    line_len += word_len;
    if (r == '\n') {
      if (page_len > 0 || line_len > 0) {
        // A line of only spaces at the very start gets no line break before it: there
        // is no line above it to end.
        if (page_len > 0 && (blank || line_len > 0)) {
          page.append("\r\n");
          ++page_len;
        }
        page.append(line, line_size);
        page_len += line_len;
        line_size = 0;
        line_len = 0;
        blank = true;
      } else if (i < n) {
        page.append("\r\n");  // a blank line before any text
      } else {
        // The appended line feed is no line of the input: only escape sequences may
        // be left over, and they are kept.
        page.append(line, line_size);
      }
    }
    word_len = 0;
    i += size;
    word_start = i;
  }
}

std::string Unfold(std::string_view in) {
  // The output starts with a line feed (dropped at the end), so "the last character"
  // always exists and trimming never reaches the start.
  std::string out;
  out.reserve(in.size() + 2);
  out.push_back('\n');
  size_t start = 0;
  for (;;) {
    size_t lf = in.find('\n', start);
    bool appended = lf == std::string_view::npos;  // the line feed added after the input
    size_t end = appended ? in.size() : lf;
    out.append(in.data() + start, end - start);
    out.resize(TrimmedSize(out));
    // A line break stays before an empty line and before a line that begins with
    // white space; otherwise the lines are joined with a space.
    bool keep = out.back() == '\n' || (!appended && SpacePrefix(in.substr(lf + 1), true));
    out.push_back(keep ? '\n' : ' ');
    if (appended) break;
    start = lf + 1;
  }
  return out.substr(1, out.size() - 2);
}

}  // namespace veskar::text
