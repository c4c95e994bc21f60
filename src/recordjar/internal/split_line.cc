#include "recordjar/internal/split_line.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "text/text.h"

namespace veskar::recordjar::internal {
namespace {

// The line pattern in its readable form; Uncomment removes the comments and layout.
constexpr std::string_view kSplitLineSource = R"(
  ^            # start of the line
  (?:          # optional, taken whenever possible:
    \s*        #   leading white space
    ([^\s:]+)  #   the field name (group 1)
    :          #   and its colon
  )?
  \s*          # white space before the data
  (.*?)        # the data (group 2)
  $            # to the end of the line
)";

RE2* BuildPattern() {
  std::string source = text::Uncomment(kSplitLineSource);
  RE2::Options options;
  // Bytes, not UTF-8: a name is any run of bytes other than white space and colon, and
  // a malformed byte must not stop the match.
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  auto* re = new RE2(source, options);
  if (!re->ok() || re->NumberOfCapturingGroups() != 2) {
    std::fprintf(stderr, "recordjar: line pattern %s does not compile: %s\n", source.c_str(),
                 re->error().c_str());
    std::abort();
  }
  return re;
}

}  // namespace

const RE2& SplitLinePattern() {
  static const RE2* const pattern = BuildPattern();
  return *pattern;
}

bool SplitLineByPattern(std::string_view line, SplitResult* result) {
  re2::StringPiece name, data;
  if (!RE2::FullMatch(re2::StringPiece(line.data(), line.size()), SplitLinePattern(), &name,
                      &data)) {
    return false;
  }
  // An unmatched optional group leaves name null; either way it is empty.
  result->name = std::string_view(name.data() ? name.data() : line.data(), name.size());
  result->data =
      std::string_view(data.data() ? data.data() : line.data() + line.size(), data.size());
  return true;
}

}  // namespace veskar::recordjar::internal
