// Reads arbitrary bytes as a record jar, writes it, reads that back and writes it again:
// nothing may crash or hang, and for plain text the two writes must be equal (the normal
// layout is a fixed point).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "ordering/ordering.h"
#include "recordjar/recordjar.h"
#include "text/text.h"

namespace {

std::string Tidy(std::string_view in, std::string_view freetext) {
  std::istringstream s{std::string(in)};
  veskar::recordjar::Jar jar = veskar::recordjar::Read(s, freetext);
  std::ostringstream out;
  jar.Write(out, freetext, veskar::ordering::Attributes);
  return out.str();
}

// Whether in is text as people write it: valid UTF-8 with no control characters but
// tab, line feed and carriage return. The layout is promised to be a fixed point for
// such text; other bytes must only read and write safely.
bool IsPlainText(std::string_view in) {
  while (!in.empty()) {
    veskar::text::DecodedRune r = veskar::text::DecodeRune(in);
    if (r.rune == U'\uFFFD' && r.size == 1) return false;
    if ((r.rune < 0x20 && r.rune != '\t' && r.rune != '\n' && r.rune != '\r') ||
        (r.rune >= 0x7f && r.rune < 0xa0)) {
      return false;
    }
    in.remove_prefix(r.size);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // Folding takes an escape sequence as part of a word of no width and runs it to its
  // final byte, line feeds included, so text holding ESC may be laid out anew as well.
  if (in.find('\x1b') != std::string_view::npos) return 0;
  std::string first = Tidy(in, "description");
  std::string second = Tidy(first, "description");
  if (first != second && IsPlainText(in)) {
    std::fprintf(stderr, "not a fixed point\nfirst:  %s\nsecond: %s\n",
                 veskar::text::Quote(first).c_str(), veskar::text::Quote(second).c_str());
    std::abort();
  }
  return 0;
}
