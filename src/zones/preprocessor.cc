// Expansion of "@REF" references in zone records.

#include "zones/preprocessor.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <re2/re2.h>

#include "log/log.h"
#include "recordjar/decode/decode.h"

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
      std::vector<std::string> fields;
      fields.reserve(records_[rec_idx_].size());
      for (const auto& [field, value] : records_[rec_idx_]) fields.push_back(field);
      std::sort(fields.begin(), fields.end());
      for (const std::string& field : fields) {
        std::string expanded = ExpandAtRef(field, records_[rec_idx_][field], "");
        records_[rec_idx_][field] = std::move(expanded);
      }
    }
  }

 private:
  // The first reference in data, if there is one.
  static bool FindAtRef(std::string_view data, RefMatch* m) {
    re2::StringPiece groups[2];
    if (!RefPattern().Match(data, 0, data.size(), RE2::UNANCHORED, groups, 2)) return false;
    m->at = groups[0].data() - data.data();
    m->word = groups[1].data() - data.data();
    m->word_end = m->word + groups[1].size();
    return true;
  }

  // Returns data with every reference replaced by the same-named field of the
  // record it names. seen lists the references being expanded on the current path
  // ("@L2, @L1, "), to stop loops.
  std::string ExpandAtRef(const std::string& field, std::string data, const std::string& seen) {
    // Each turn replaces the first reference and looks again from the start, so
    // references brought in by a replacement are expanded too.
    for (;;) {
      if (data.find('@') == std::string::npos) return data;
      RefMatch m;
      if (!FindAtRef(data, &m)) return data;
      std::string ref =
          recordjar::decode::Keyword(std::string_view(data).substr(m.word, m.word_end - m.word));

      if (field == "REF") {
        // A record's own reference cannot come from another record: the reference is
        // dropped and the rest of the value left as written.
        VLOG("    @ref not allowed on REF fields: @{}", ref);
        return data.erase(m.at, m.word_end - m.at);
      }
      if (IsSeen(field, ref, seen)) {
        // Only the looping reference is dropped; the rest of the value is expanded on
        // this same path. Handing the rest up unexpanded, for the shorter path above
        // to expand, stores half-expanded values back into the records, and some
        // loops then bring the same references back for ever.
        data.erase(m.at, m.word_end - m.at);
        continue;
      }

      std::string replacement;
      auto found = lookup_.find(ref);
      if (found == lookup_.end()) {
        VLOG("    @ref record not found, field: {}, @ref: @{}", field, ref);
      } else {
        recordjar::Record& target = records_[found->second];
        auto value = target.find(field);
        if (value == target.end()) {
          VLOG("    @ref field not found, ref: {}, field: {}", ref, field);
        } else {
          // The expanded value is stored back, so each record is expanded only once.
          replacement = ExpandAtRef(field, value->second, seen + "@" + ref + ", ");
          target[field] = replacement;
        }
      }
      data.replace(m.at, m.word_end - m.at, replacement);
    }
  }

  // Whether ref is already being expanded on the current path; logs the loop if so.
  bool IsSeen(const std::string& field, const std::string& ref, const std::string& seen) const {
    if (seen.empty() || seen.find("@" + ref + ",") == std::string::npos) return false;
    const recordjar::Record& current = records_[rec_idx_];
    auto own = current.find("REF");
    VLOG("    @ref Loop: {}, field: {}, loop: {}@{}", own == current.end() ? "" : own->second,
         field, seen, ref);
    return true;
  }

  std::span<recordjar::Record> records_;            // the zone's records, changed in place
  std::unordered_map<std::string, size_t> lookup_;  // reference to record index
  size_t rec_idx_ = 0;                              // the record being processed
};

}  // namespace

void PreProcessor(std::span<recordjar::Record> records) {
  VLOG("  Pre-processing");
  Preprocess p(records);
  p.BuildRefLookup();
  p.Process();
}

}  // namespace veskar::zones
