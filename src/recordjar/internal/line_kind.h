// What the reader makes of one line in a given state. The writer uses it to avoid lines
// that would read back as something else (a wrapped word "%%" ending the record, a
// wrapped "note: x" starting a field, a wrapped "//" becoming a comment).
//
// Thread safety: pure functions.
#pragma once

#include <string_view>

#include "recordjar/internal/split_line.h"
#include "text/text.h"

namespace veskar::recordjar::internal {

// Where the reader stands within a record.
enum class ReadState {
  kStart,     // no field yet since the record began
  kField,     // inside a named field: a line without a name continues it
  kFreeText,  // in the free-text section: every line is text
};

// How the reader takes a line.
enum class LineKind {
  kComment,    // dropped
  kSeparator,  // ends the record
  kName,       // starts or resumes a field
  kBlank,      // ends the fields and starts the free text
  kText,       // continues the field, or is a line of free text
};

// The reader drops the trailing white space of every line before it looks at it, so
// line is classified without it: "%%" followed by a tab ends a record all the same.
inline LineKind ClassifyLine(std::string_view line, ReadState state) {
  line = text::TrimRightFunc(line, text::IsSpace);
  SplitResult s = SplitLine(line);
  bool free_text = state == ReadState::kFreeText;
  if (s.name.empty()) {
    if (!free_text && s.data.starts_with("//")) return LineKind::kComment;
    if (s.data == "%%") {
      // Inside the free text a "%%" after white space is ordinary text.
      bool start_ws = !line.empty() && text::IsSpace(text::DecodeRune(line).rune);
      if (!(free_text && start_ws)) return LineKind::kSeparator;
    }
  }
  if (free_text) return LineKind::kText;
  if (!s.name.empty()) return LineKind::kName;
  if (s.data.empty()) return LineKind::kBlank;
  return LineKind::kText;
}

}  // namespace veskar::recordjar::internal
