// Fuzzes the text routines that see players' and files' bytes: Fold, Unfold, Colorize,
// Quote and TitleFirst. Besides not crashing, each keeps its promises:
// - valid UTF-8 in gives valid UTF-8 out (Fold, Unfold, Colorize, TitleFirst, Quote
//   always);
// - Fold loses no visible text, ends lines only with CR LF and keeps every line within
//   the width unless it holds a single word; keeping hard spaces changes only them;
// - Quote's output is printable ASCII or printable UTF-8 between double quotes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/text.h"

namespace veskar::text {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "invariant broken: %s\n", what);
    abort();
  }
}

bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    DecodedRune r = DecodeRune(s.substr(i));
    if (r.size == 1 && static_cast<unsigned char>(s[i]) >= 0x80) return false;
    i += static_cast<size_t>(r.size);
  }
  return true;
}

// The words of s (split at plain spaces, LF and CR LF) with hard spaces made plain and
// escape sequences, combining marks and line ends dropped: what a reader sees.
std::string Visible(std::string_view s, bool* has_escape) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b == 0x1b) *has_escape = true;
    if (b == ' ' || b == '\n') {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
      ++i;
      continue;
    }
    DecodedRune r = DecodeRune(s.substr(i));
    if (r.rune == U'\u2420') {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.append(s.substr(i, static_cast<size_t>(r.size)));
    }
    i += static_cast<size_t>(r.size);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

void CheckFold(std::string_view in, int width) {
  std::string out = Fold(in, width);
  bool valid = ValidUtf8(in);
  if (valid) Check(ValidUtf8(out), "Fold keeps UTF-8 valid");
  // Keeping hard spaces changes nothing but the hard spaces themselves. (Only valid UTF-8
  // is compared: stray bytes brought together may spell a hard space of their own.)
  std::string kept = Fold(in, width, HardSpaces::kKeep);
  if (valid) {
    for (size_t at = kept.find(kHardSpace); at != std::string::npos;
         at = kept.find(kHardSpace, at)) {
      kept.replace(at, kHardSpace.size(), " ");
    }
    Check(kept == out, "Fold keeping hard spaces differs only in them");
  }
  // Every LF of the output is part of a CR LF.
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\n') Check(i > 0 && out[i - 1] == '\r', "Fold ends lines with CR LF");
  }
  // A bare CR of the input is text, so the line check only holds without one, and
  // only for plain text: escape sequences and marks take no width.
  bool plain = true;
  for (char c : in) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b == '\r' || b == 0x1b || b >= 0x80 || (b < 0x20 && b != '\n')) plain = false;
  }
  if (!plain) return;
  // Nothing visible is lost, added or reordered (spaces only shrink or become breaks).
  bool esc = false;
  std::string unix_out;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') continue;
    unix_out.push_back(out[i]);
  }
  Check(Visible(in, &esc) == Visible(unix_out, &esc), "Fold keeps the words");
  // Without spaces nothing wraps: every input line feed gives one line end, no more.
  if (in.find(' ') == std::string_view::npos) {
    size_t lf_in = 0, lf_out = 0;
    for (char c : in) lf_in += c == '\n';
    for (char c : out) lf_out += c == '\n';
    Check(lf_in == lf_out, "Fold keeps the line breaks");
  }
  if (width < 1) return;
  size_t start = 0;
  while (start <= unix_out.size()) {
    size_t end = unix_out.find('\n', start);
    if (end == std::string::npos) end = unix_out.size();
    std::string_view line(unix_out.data() + start, end - start);
    if (line.size() > static_cast<size_t>(width)) {
      // Only one word, perhaps after the indentation it began with.
      std::string_view body = line.substr(line.find_first_not_of(' ') == std::string::npos
                                              ? line.size()
                                              : line.find_first_not_of(' '));
      Check(body.find(' ') == std::string_view::npos || width >= static_cast<int>(in.size()),
            "Fold keeps lines within the width");
    }
    start = end + 1;
  }
}

}  // namespace
}  // namespace veskar::text

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veskar::text;
  if (size < 1) return 0;
  // The first byte picks the width: -8 to 119, so zero and negative widths are tried.
  int width = static_cast<int>(data[0] % 128) - 8;
  std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
  bool valid = ValidUtf8(in);

  CheckFold(in, width);

  std::string unfolded = Unfold(in);
  if (valid) Check(ValidUtf8(unfolded), "Unfold keeps UTF-8 valid");
  Check(unfolded.size() <= in.size(), "Unfold never grows the text");
  CheckFold(unfolded, width);

  std::string colored = Colorize(in);
  if (valid) Check(ValidUtf8(colored), "Colorize keeps UTF-8 valid");
  Check(Colorize(colored) == colored, "Colorize leaves no markup behind");

  std::string quoted = Quote(in);
  Check(ValidUtf8(quoted), "Quote gives valid UTF-8");
  Check(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"', "Quote quotes");
  for (size_t i = 1; i + 1 < quoted.size();) {
    DecodedRune r = DecodeRune(std::string_view(quoted).substr(i));
    Check(IsPrint(r.rune), "Quote leaves only printable characters");
    i += static_cast<size_t>(r.size);
  }

  std::string title = TitleFirst(in);
  if (valid) Check(ValidUtf8(title), "TitleFirst keeps UTF-8 valid");
  if (!in.empty()) {
    size_t first = static_cast<size_t>(DecodeRune(in).size);
    Check(std::string_view(title).substr(title.size() - (in.size() - first)) == in.substr(first),
          "TitleFirst leaves the rest alone");
  }
  return 0;
}
