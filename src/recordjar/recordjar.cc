#include "recordjar/recordjar.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <utility>

#include "recordjar/internal/line_kind.h"
#include "recordjar/internal/split_line.h"
#include "text/text.h"

namespace veskar::recordjar {
namespace {

using internal::LineKind;
using internal::ReadState;

// The key that collects a record's free-text section while it is read.
constexpr std::string_view kFreeText = "FREE TEXT";
// What follows a field name in written output, and its length.
constexpr std::string_view kFSeparator = ": ";
constexpr int kFSeparatorLen = static_cast<int>(kFSeparator.size());
// Lines are folded to this many columns; field values lose the width of their names.
constexpr int kWidth = 78;
constexpr int kValueWidth = kWidth - kFSeparatorLen;

// Moves the free-text section of r into the field freetext, after a line break when the
// record gave that field as well.
void MergeFreeText(Record& r, const std::string& freetext) {
  // A caller that names "FREE TEXT" itself finds the section where it already is;
  // merging it into itself would double it.
  if (freetext == kFreeText) return;
  auto ft = r.find(std::string(kFreeText));
  if (ft == r.end()) return;
  std::string text = std::move(ft->second);
  r.erase(ft);
  auto [it, inserted] = r.try_emplace(freetext);
  if (!inserted) it->second.push_back('\n');
  it->second += text;
}

// Appends data to a field value, joined with one space. The space is left out when
// either side is empty, so a value never gains leading or trailing white space (a
// "Name:" line with no data followed by "  more" gives "more", not " more").
void AppendField(std::string* value, std::string_view data) {
  if (!value->empty() && !data.empty()) value->push_back(' ');
  value->append(data);
}

// Builds the records of a jar one line at a time.
class Reader {
 public:
  explicit Reader(std::string_view freetext) : freetext_(FieldKey(freetext)) {}

  // Takes one line without its line feed.
  void Line(std::string_view raw) {
    std::string_view line = text::TrimRightFunc(raw, text::IsSpace);
    internal::SplitResult split = internal::SplitLine(line);
#ifndef NDEBUG
    internal::SplitResult check;
    bool matched = internal::SplitLineByPattern(line, &check);
    assert(matched && check.name == split.name && check.data == split.data);
    (void)matched;
#endif
    bool no_name = split.name.empty();
    bool in_free_text = state_ == ReadState::kFreeText;

    if (no_name) {
      // A comment, recognised only outside the free text.
      if (!in_free_text && split.data.starts_with("//")) return;
      if (split.data == "%%") {
        // Inside the free text a "%%" after white space is ordinary text.
        bool start_ws = !line.empty() && text::IsSpace(text::DecodeRune(line).rune);
        if (!(in_free_text && start_ws)) {
          EndRecord();
          return;
        }
      }
    }

    if (!in_free_text) {
      if (!no_name) {
        // A new field starts, or a repeated one resumes.
        auto [it, inserted] = record_.try_emplace(FieldKey(split.name));
        value_ = &it->second;
        state_ = ReadState::kField;
        AppendField(value_, split.data);
        return;
      }
      if (split.data.empty()) {
        // A blank line ends the fields and starts the free text; at the start of a record
        // it makes the free text exist, empty.
        if (state_ == ReadState::kStart) free_text_ = &record_[std::string(kFreeText)];
        state_ = ReadState::kFreeText;
        return;
      }
      if (state_ == ReadState::kField) {
        // A continuation line: its leading white space is dropped.
        AppendField(value_, split.data);
        return;
      }
    }

    // Free text keeps the whole line, leading white space included.
    if (free_text_ == nullptr) {
      auto [it, inserted] = record_.try_emplace(std::string(kFreeText));
      free_text_ = &it->second;
      if (!inserted) free_text_->push_back('\n');
    } else {
      free_text_->push_back('\n');
    }
    free_text_->append(line);
    state_ = ReadState::kFreeText;
  }

  // Ends the record in progress and returns the jar.
  Jar Finish() {
    EndRecord();
    return std::move(jar_);
  }

 private:
  void EndRecord() {
    if (!record_.empty()) {
      MergeFreeText(record_, freetext_);
      jar_.push_back(std::move(record_));
      record_ = Record();
    }
    state_ = ReadState::kStart;
    value_ = nullptr;
    free_text_ = nullptr;
  }

  const std::string freetext_;  // key of the field that receives the free text
  Jar jar_;                     // records completed so far
  Record record_;               // the record being built
  ReadState state_ = ReadState::kStart;
  std::string* value_ = nullptr;      // value of the current named field, in record_
  std::string* free_text_ = nullptr;  // the free text of record_, once it exists
};

// The written form of a field name: a first ASCII letter upper-cased, the other ASCII
// letters lower-cased, every other byte as it is (see FieldKey).
std::string WrittenName(std::string_view name) {
  std::string out(name);
  for (size_t i = 0; i < out.size(); ++i) {
    char c = out[i];
    if (i == 0 && c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 'a' + 'A');
    if (i > 0 && c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string WithoutCR(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '\r') out.push_back(c);
  }
  return out;
}

// Splits s at line feeds (an empty s is one empty line).
std::vector<std::string_view> SplitLines(std::string_view s) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    size_t lf = s.find('\n', start);
    if (lf == std::string_view::npos) break;
    lines.push_back(s.substr(start, lf - start));
    start = lf + 1;
  }
  lines.push_back(s.substr(start));
  return lines;
}

// Carriage returns are dropped before folding as well as after it, so that a stray CR
// inside a value does not count toward the width of a line it is no longer part of.
// Hard spaces stay as they are: only text shown to players turns them into spaces.
std::string FoldValue(std::string_view value, int width) {
  return WithoutCR(text::Fold(WithoutCR(value), width, text::HardSpaces::kKeep));
}

bool EndsInSpace(std::string_view line) {
  return !line.empty() && text::IsSpace(text::DecodeLastRune(line).rune);
}

// The lines of a field value as written. The reader joins continuation lines with one
// space after dropping their leading and trailing white space, so a folded line that
// would not read back as it stands goes back to the end of the line before it: one that
// reads as something other than a continuation (a comment, "%%", "name: ..."), one that
// begins with white space (a word starting with a tab), and one that follows a line
// ending in white space (a line of only tabs is such a line). Empty lines, which would
// start the free text, are left out.
// Either way the value reads back as it was folded.
std::vector<std::string> FieldLines(std::string_view value, int width) {
  // White space that ends the value is dropped by the reader; it goes before folding, so
  // that it takes no room on the last line (a stray CR taken out of a value can complete
  // a white-space character there).
  std::string clean = WithoutCR(value);
  clean.resize(text::TrimRightFunc(clean, text::IsSpace).size());
  std::string folded = FoldValue(clean, width);
  std::vector<std::string_view> lines = SplitLines(folded);
  std::vector<std::string> out;
  out.emplace_back(lines[0]);
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    LineKind kind = internal::ClassifyLine(line, ReadState::kField);
    // A line of only white space (a word of tabs) is kept, joined like any line that
    // begins with white space.
    if (line.empty()) continue;
    if (kind == LineKind::kText && !internal::IsPatternSpace(line[0]) && !EndsInSpace(out.back())) {
      out.emplace_back(line);
      continue;
    }
    if (!out.back().empty()) out.back().push_back(' ');
    out.back().append(line);
  }
  // Only the last line can still end in white space, and the reader would drop it: it
  // goes now, so that the value reads back as it was written. A line left empty would
  // start the free text, so it goes too (the line before it does not end in white space,
  // or this one would have joined it).
  std::string& last = out.back();
  last.resize(text::TrimRightFunc(last, text::IsSpace).size());
  if (last.empty() && out.size() > 1) out.pop_back();
  return out;
}

void AppendSpaces(std::string* buf, size_t n) { buf->append(n, ' '); }

// text with every line after the first that is exactly "%%" indented by one space, as it
// will be written to stay text. Indenting before folding lets the text fold as it will
// read back: one byte more may take a text over the folding width.
std::string IndentSeparators(std::string text) {
  for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', lf + 1)) {
    std::string_view rest = std::string_view(text).substr(lf + 1);
    if (rest.starts_with("%%") && (rest.size() == 2 || rest[2] == '\n')) text.insert(lf + 1, " ");
  }
  return text;
}

// The lines of a free-text section from lines[first] on, as written. A line goes back to
// the end of the line before when they would not read back as they stand: a "%%" after
// a wrap would end the record, and white space that ends a line (only ever at a wrap:
// Unfold trims it before a line break) would be dropped. Unfold joins such lines again
// anyway. Standing alone, a "%%" is indented, which keeps it text.
std::vector<std::string> FreeTextLines(const std::vector<std::string_view>& lines, size_t first) {
  std::vector<std::string> out;
  for (size_t i = first; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    bool separator = internal::ClassifyLine(line, ReadState::kFreeText) == LineKind::kSeparator;
    bool after_text = i > first && !lines[i - 1].empty();
    if (after_text && (separator || EndsInSpace(lines[i - 1]))) {
      out.back().push_back(' ');
      out.back().append(line);
    } else if (separator) {
      out.push_back(" " + std::string(line));
    } else {
      out.emplace_back(line);
    }
  }
  return out;
}

// Writes one field: the name right-aligned to max_len, the colon, the lines.
void WriteField(std::string* buf, std::string_view name, std::string_view value, size_t max_len) {
  std::vector<std::string> lines = FieldLines(value, kValueWidth - static_cast<int>(max_len));
  AppendSpaces(buf, max_len > name.size() ? max_len - name.size() : 0);
  buf->append(name);
  buf->push_back(':');
  if (!lines[0].empty()) {
    buf->push_back(' ');
    buf->append(lines[0]);
  }
  buf->push_back('\n');
  for (size_t i = 1; i < lines.size(); ++i) {
    // A line starting ": " puts its colon under the field's colon; others line up with
    // the text of the first line.
    AppendSpaces(buf, lines[i].starts_with(kFSeparator) ? max_len : max_len + kFSeparatorLen);
    buf->append(lines[i]);
    buf->push_back('\n');
  }
}

// One entry of a record under its written name.
struct Entry {
  std::string name;        // written form
  const std::string* key;  // the record's own key, to order equal written forms
  const std::string* value;
  size_t position;  // in the ordering, or npos
};

void WriteRecord(const Record& r, const std::unordered_map<std::string, size_t>& order,
                 const std::string& free_name, std::string* buf) {
  std::vector<Entry> entries;
  entries.reserve(r.size());
  for (const auto& [key, value] : r) {
    std::string name = WrittenName(key);
    auto it = order.find(name);
    size_t position = it == order.end() ? std::string::npos : it->second;
    entries.push_back(Entry{std::move(name), &key, &value, position});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.position != b.position) return a.position < b.position;
    if (a.name != b.name) return a.name < b.name;
    return *a.key < *b.key;
  });

  // The free text is the first entry under the free-text name. An empty free-text name
  // still finds its entry: the reader put the section there, and skipping it like other
  // nameless entries would lose it.
  const Entry* free_text = nullptr;
  std::vector<const Entry*> fields;
  size_t max_len = 0;
  for (const Entry& e : entries) {
    if (free_text == nullptr && e.name == free_name) {
      free_text = &e;
    } else if (!e.name.empty()) {
      fields.push_back(&e);
      max_len = std::max(max_len, e.name.size());
    }
  }
  if (fields.empty() && free_text == nullptr) return;

  for (const Entry* e : fields) WriteField(buf, e->name, *e->value, max_len);

  if (free_text != nullptr) {
    std::string unfolded = IndentSeparators(text::Unfold(WithoutCR(*free_text->value)));
    std::string folded = FoldValue(unfolded, kWidth);
    std::vector<std::string_view> lines = SplitLines(folded);
    std::vector<std::string> text_lines = FreeTextLines(lines, 0);
    // The first line as written must read back as text. After the empty line that
    // follows other fields only "%%" would not; at the start of a record neither would a
    // comment or a "name: ..." line (possible when the text came from a field). Such a
    // line is written as the field itself, and the rest of the text follows as the
    // free-text section.
    // Both the first folded line (a lone "%%" would have to be indented, which changes
    // it) and the first line as written (wrapped lines joined to it) are checked.
    ReadState state = fields.empty() ? ReadState::kStart : ReadState::kFreeText;
    auto reads_as_text = [state](std::string_view line) {
      LineKind kind = internal::ClassifyLine(line, state);
      return kind == LineKind::kText || kind == LineKind::kBlank;
    };
    bool as_field =
        !free_name.empty() && !(reads_as_text(lines[0]) && reads_as_text(text_lines[0]));
    if (as_field && !unfolded.empty() && internal::IsPatternSpace(unfolded[0])) {
      // As a field the text would lose its leading white space, and without it the text
      // may fold so that it reads as text after all. Written so, it is what a second
      // rewrite would give: the layout stays a fixed point.
      size_t skip = 0;
      while (skip < unfolded.size() && internal::IsPatternSpace(unfolded[skip])) ++skip;
      if (skip < unfolded.size()) {
        unfolded.erase(0, skip);
        folded = FoldValue(unfolded, kWidth);
        lines = SplitLines(folded);
        text_lines = FreeTextLines(lines, 0);
        as_field = !(reads_as_text(lines[0]) && reads_as_text(text_lines[0]));
      }
    }
    if (as_field) {
      // As a field the text loses its leading white space when read: it is folded
      // without it, as it will be read.
      size_t skip = 0;
      while (skip < unfolded.size() && internal::IsPatternSpace(unfolded[skip])) ++skip;
      folded = FoldValue(std::string_view(unfolded).substr(skip), kWidth);
      lines = SplitLines(folded);
      AppendSpaces(buf, max_len > free_name.size() ? max_len - free_name.size() : 0);
      buf->append(free_name);
      buf->append(kFSeparator);
      // White space that ends the line would be dropped as well: the field then takes in
      // the following wrapped lines.
      buf->append(lines[0]);
      size_t first = 1;
      for (; first < lines.size() && EndsInSpace(lines[first - 1]); ++first) {
        buf->push_back(' ');
        buf->append(lines[first]);
      }
      buf->push_back('\n');
      text_lines = FreeTextLines(lines, first);
    }
    if (!text_lines.empty()) {
      if (!fields.empty() || as_field) buf->push_back('\n');
      for (const std::string& line : text_lines) {
        buf->append(line);
        buf->push_back('\n');
      }
    }
  }
  buf->append("%%\n");
}

// Feeds the lines of in to reader. A read error ends the input like its end does; the
// bytes of an unfinished last line are still a line.
void ReadLines(std::istream& in, Reader* reader) {
  std::streambuf* sb = in.rdbuf();
  if (sb == nullptr) return;
  constexpr size_t kChunk = 64 * 1024;
  std::unique_ptr<char[]> chunk(new char[kChunk]);
  std::string partial;  // the start of a line that runs past the chunk
  for (;;) {
    // Only what the stream holds already is taken in one piece, and an empty stream is
    // asked for more byte by byte: a read that fails (throws) then loses no byte that
    // came before it.
    std::streamsize got = 0;
    try {
      std::streamsize avail = sb->in_avail();
      if (avail <= 0) {
        if (std::streambuf::traits_type::eq_int_type(sb->sgetc(),
                                                     std::streambuf::traits_type::eof())) {
          break;
        }
        avail = sb->in_avail();
      }
      got = sb->sgetn(chunk.get(),
                      std::min<std::streamsize>(std::max<std::streamsize>(avail, 1), kChunk));
    } catch (...) {
      break;
    }
    if (got <= 0) break;
    const char* p = chunk.get();
    const char* end = p + got;
    while (p < end) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
      if (lf == nullptr) {
        partial.append(p, end);
        break;
      }
      if (partial.empty()) {
        reader->Line(std::string_view(p, lf - p));
      } else {
        partial.append(p, lf);
        reader->Line(partial);
        partial.clear();
      }
      p = lf + 1;
    }
  }
  if (!partial.empty()) reader->Line(partial);
}

}  // namespace

std::string FieldKey(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

Jar Read(std::istream& in, std::string_view freetext) {
  Reader reader(freetext);
  ReadLines(in, &reader);
  return reader.Finish();
}

void Jar::Write(std::ostream& out, std::string_view freetext,
                std::span<const std::string> ordering) const {
  std::unordered_map<std::string, size_t> order;
  for (size_t i = 0; i < ordering.size(); ++i) order[WrittenName(ordering[i])] = i;
  const std::string free_name = WrittenName(freetext);
  std::string buf;
  for (const Record& r : *this) {
    buf.clear();
    WriteRecord(r, order, free_name, &buf);
    if (buf.empty()) continue;
    // Each record goes out in one write; errors are ignored and the next record tried.
    try {
      out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
    } catch (...) {
    }
  }
}

}  // namespace veskar::recordjar
