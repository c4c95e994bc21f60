// Splitting one record jar line into a field name and its data.
//
// The rule is the regular expression "^(?:\s*([^\s:]+):)?\s*(.*?)$" where \s is the ASCII
// set tab, line feed, form feed, carriage return and space: optional leading white space,
// a name of characters that are neither white space nor a colon, and a colon (taken
// whenever possible); then any white space; then the rest of the line. The reader runs a
// hand-written scanner with exactly that meaning because it is several times faster than
// the regular expression; the compiled pattern is kept for checks (debug builds compare
// every line, and the tests and fuzzers compare arbitrary lines).
//
// Thread safety: pure functions; the pattern is built once and only read.
#pragma once

#include <string_view>

#include <re2/re2.h>

namespace veskar::recordjar::internal {

// The two parts of a line.
struct SplitResult {
  std::string_view name;  // empty when the line has no "name:" at its start
  std::string_view data;  // the rest, leading white space dropped
};

// True for the white space of the line pattern.
inline bool IsPatternSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Splits line (which holds no line feed) into name and data.
inline SplitResult SplitLine(std::string_view line) {
  size_t n = line.size();
  size_t i = 0;
  while (i < n && IsPatternSpace(line[i])) ++i;
  size_t j = i;
  while (j < n && line[j] != ':' && !IsPatternSpace(line[j])) ++j;
  SplitResult r;
  size_t k = 0;
  if (j > i && j < n && line[j] == ':') {
    r.name = line.substr(i, j - i);
    k = j + 1;
  }
  while (k < n && IsPatternSpace(line[k])) ++k;
  r.data = line.substr(k);
  return r;
}

// The compiled line pattern, built on first use from its commented source with
// text::Uncomment. A pattern that does not compile ends the program.
const RE2& SplitLinePattern();

// Splits line with the compiled pattern; false when the pattern does not match (only
// possible for a line holding a line feed).
bool SplitLineByPattern(std::string_view line, SplitResult* result);

}  // namespace veskar::recordjar::internal
