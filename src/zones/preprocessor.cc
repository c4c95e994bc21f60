// Expansion of "@REF" references in zone records.

#include "zones/preprocessor.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <re2/re2.h>

#include "log/log.h"
#include "recordjar/decode/decode.h"
#include "text/text.h"
#include "zones/internal/place.h"

namespace veskar::zones {
namespace {

// "@" and a word of ASCII letters, digits and "_", ending at a character that is not
// a word character or at the end of the value.
constexpr std::string_view kRefPattern = R"((?:@)(\w+)(?:\W|$))";

const RE2& RefPattern() {
  static const RE2* pattern = [] {
    // Byte by byte: the pattern needs only ASCII classes, and a stray byte that is
    // not UTF-8 still ends a word, as any other character that is not a word
    // character does.
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    auto* re = new RE2(kRefPattern, options);
    if (!re->ok()) {
      VLOG("Cannot compile the @ref pattern {}: {}", kRefPattern, re->error());
      std::abort();
    }
    return re;
  }();
  return *pattern;
}

// Where a reference stands in a value: the "@" and the end of its word.
struct RefMatch {
  size_t at;        // position of the "@"
  size_t word;      // first byte of the word
  size_t word_end;  // one past the word's last byte
};

// The longest value an expansion may make. Longer than any description written by
// hand; a value that references double at each level ("@X @X") reaches it after a
// few levels, and the reference that would pass it is dropped.
constexpr size_t kMaxValue = 64 << 10;
// The most bytes the expansions of one zone may add in all. Without it every one of
// many records could grow to kMaxValue.
constexpr size_t kMaxGrowth = 16 << 20;

// The state of one run over the records of a zone.
class Preprocess {
 public:
  explicit Preprocess(std::span<recordjar::Record> records) : records_(records) {}

  // Maps each record's reference to its index; a later duplicate replaces an earlier
  // one. References beginning with "@" are not references to anything.
  void BuildRefLookup() {
    for (size_t i = 0; i < records_.size(); ++i) {
      auto it = records_[i].find("REF");
      if (it == records_[i].end()) continue;
      std::string ref = recordjar::decode::Keyword(it->second);
      if (!ref.empty() && ref[0] != '@') lookup_[std::move(ref)] = i;
    }
  }

  // Expands every field of every record in order. Fields are taken in name order so
  // that the log reads the same on every run.
  void Process() {
    for (rec_idx_ = 0; rec_idx_ < records_.size(); ++rec_idx_) {
      auto ref = records_[rec_idx_].find("REF");
      internal::AtRecord(ref == records_[rec_idx_].end() ? std::string()
                                                         : recordjar::decode::Keyword(ref->second));
      std::vector<std::string> fields;
      fields.reserve(records_[rec_idx_].size());
      for (const auto& [field, value] : records_[rec_idx_]) fields.push_back(field);
      std::sort(fields.begin(), fields.end());
      for (const std::string& field : fields) {
        std::string expanded = ExpandAtRef(field, records_[rec_idx_][field]);
        records_[rec_idx_][field] = std::move(expanded);
      }
    }
  }

 private:
  // One value being expanded: the top-level value, or the field of a referenced
  // record, whose expansion replaces the reference in the value below it.
  struct Frame {
    std::string data;   // the value, expanded up to from
    size_t from = 0;    // where to look for the next reference
    size_t target = 0;  // the record the expanded value is stored back into
    std::string ref;    // that record's reference; empty for the top-level value
    size_t at = 0;      // where the reference stands in the value below
    size_t word_end = 0;
  };

  // The first reference in data at or after from, if there is one.
  static bool FindAtRef(std::string_view data, size_t from, RefMatch* m) {
    re2::StringPiece groups[2];
    if (!RefPattern().Match(data, from, data.size(), RE2::UNANCHORED, groups, 2)) return false;
    m->at = groups[0].data() - data.data();
    m->word = groups[1].data() - data.data();
    m->word_end = m->word + groups[1].size();
    return true;
  }

  // Replaces the reference at [at, word_end) of f's value by replacement and looks
  // on from just before it: the replacement may complete a reference with an "@"
  // right before it. A replacement that would make the value too long, or the zone's
  // expansions too large, is dropped with a log line.
  void Splice(Frame& f, size_t at, size_t word_end, const std::string& replacement,
              const std::string& field, const std::string& ref) {
    const size_t removed = word_end - at;
    const size_t growth = replacement.size() > removed ? replacement.size() - removed : 0;
    std::string_view with = replacement;
    if (growth > 0 && f.data.size() + growth > kMaxValue) {
      VLOG("    @ref value too long, field: {}, @ref: @{}, limit: {} bytes",
           text::QuoteIfUnsafe(field), text::QuoteIfUnsafe(ref), kMaxValue);
      with = {};
    } else if (growth > 0 && growth > kMaxGrowth - grown_) {
      if (!over_budget_) {
        VLOG(
            "    @ref expansions too large, field: {}, @ref: @{}, limit: {} bytes;"
            " further references dropped",
            text::QuoteIfUnsafe(field), text::QuoteIfUnsafe(ref), kMaxGrowth);
        over_budget_ = true;
      }
      with = {};
    } else {
      grown_ += growth;
    }
    f.data.replace(at, removed, with);
    f.from = at > 0 ? at - 1 : 0;
  }

  // Returns data with every reference replaced by the same-named field of the record
  // it names, expanded in turn. References are followed with a stack of their own
  // rather than by recursion, so a chain of any length cannot exhaust the machine
  // stack; the references on the current path are kept in a set, to stop loops.
  std::string ExpandAtRef(const std::string& field, std::string data) {
    if (data.find('@') == std::string::npos) return data;
    std::vector<Frame> stack;
    stack.push_back(Frame{std::move(data)});
    std::unordered_set<std::string> on_path;
    for (;;) {
      Frame& f = stack.back();
      RefMatch m;
      if (f.data.find('@', f.from) == std::string::npos || !FindAtRef(f.data, f.from, &m)) {
        if (stack.size() == 1) return std::move(f.data);
        // A referenced field is fully expanded: it is stored back, so each record is
        // expanded only once, and takes the reference's place in the value below.
        Frame done = std::move(f);
        stack.pop_back();
        on_path.erase(done.ref);
        records_[done.target][field] = done.data;
        Splice(stack.back(), done.at, done.word_end, done.data, field, done.ref);
        continue;
      }
      std::string ref =
          recordjar::decode::Keyword(std::string_view(f.data).substr(m.word, m.word_end - m.word));

      if (field == "REF") {
        // A record's own reference cannot come from another record: the reference is
        // dropped and the rest of the value left as written. (Only a top-level value
        // is a REF: a reference copies the field of its own name.)
        VLOG("    @ref not allowed on REF fields: @{}", text::QuoteIfUnsafe(ref));
        return std::move(f.data.erase(m.at, m.word_end - m.at));
      }
      if (on_path.count(ref) != 0) {
        // Only the looping reference is dropped; the rest of the value is expanded on
        // this same path. Handing the rest up unexpanded, for the shorter path above
        // to expand, stores half-expanded values back into the records, and some
        // loops then bring the same references back for ever.
        LogLoop(field, ref, stack);
        f.data.erase(m.at, m.word_end - m.at);
        f.from = m.at > 0 ? m.at - 1 : 0;
        continue;
      }

      auto found = lookup_.find(ref);
      if (found == lookup_.end()) {
        VLOG("    @ref record not found, field: {}, @ref: @{}", text::QuoteIfUnsafe(field),
             text::QuoteIfUnsafe(ref));
        Splice(f, m.at, m.word_end, {}, field, ref);
        continue;
      }
      recordjar::Record& target = records_[found->second];
      auto value = target.find(field);
      if (value == target.end()) {
        VLOG("    @ref field not found, ref: {}, field: {}", text::QuoteIfUnsafe(ref),
             text::QuoteIfUnsafe(field));
        Splice(f, m.at, m.word_end, {}, field, ref);
        continue;
      }
      on_path.insert(ref);
      Frame next{value->second, 0, found->second, ref, m.at, m.word_end};
      stack.push_back(std::move(next));  // f is not used past this point
    }
  }

  // Logs the loop that ref closes: the references on the path ("@L2, @L1, ") and ref.
  void LogLoop(const std::string& field, const std::string& ref,
               const std::vector<Frame>& stack) const {
    std::string seen;
    for (size_t i = 1; i < stack.size(); ++i) {
      seen += "@" + text::QuoteIfUnsafe(stack[i].ref) + ", ";
    }
    const recordjar::Record& current = records_[rec_idx_];
    auto own = current.find("REF");
    VLOG("    @ref Loop: {}, field: {}, loop: {}@{}",
         own == current.end() ? "" : text::QuoteIfUnsafe(own->second), text::QuoteIfUnsafe(field),
         seen, text::QuoteIfUnsafe(ref));
  }

  std::span<recordjar::Record> records_;            // the zone's records, changed in place
  std::unordered_map<std::string, size_t> lookup_;  // reference to record index
  size_t rec_idx_ = 0;                              // the record being processed
  size_t grown_ = 0;                                // bytes the expansions have added
  bool over_budget_ = false;                        // whether kMaxGrowth has been reached
};

}  // namespace

void PreProcessor(std::span<recordjar::Record> records) {
  VLOG("  Pre-processing");
  Preprocess p(records);
  p.BuildRefLookup();
  p.Process();
  internal::AtRecord("");
}

}  // namespace veskar::zones
