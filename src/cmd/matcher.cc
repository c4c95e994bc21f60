#include "cmd/matcher.h"

#include <algorithm>

namespace veskar::cmd {
namespace {

// The working record of one phrase.
class Matcher {
 public:
  Matcher(std::span<const std::string> words, std::span<const has::ThingPtr> candidates)
      : words_(words.begin(), words.end()), candidates_(candidates) {}

  Matched Run() {
    SubsetAlias();
    if (things_.empty()) return Fail(Result{nullptr, alias_, ""});
    SubsetQualifiers();
    SubsetLimits();
    if (things_.empty()) return Fail(Result{nullptr, "", alias_});
    Matched m;
    m.results.reserve(things_.size());
    for (has::ThingPtr& t : things_) m.results.push_back(Result{std::move(t), "", ""});
    m.words = std::move(words_);
    return m;
  }

 private:
  // The last unconsumed word; there is one.
  const std::string& NextWord() const { return words_.back(); }
  void DeleteWord() { words_.pop_back(); }

  // The last word is the alias: keep the candidates that have it.
  void SubsetAlias() {
    alias_ = NextWord();
    DeleteWord();
    for (const has::ThingPtr& t : candidates_) {
      has::Alias& a = has::FindAlias(t);
      if (a.HasAlias(alias_)) {
        things_.push_back(t);
        aliases_.push_back(&a);
      }
    }
  }

  // Words in front of the alias narrow the candidates for as long as some candidate
  // has them as a qualifier; the first word that fits none stays unconsumed.
  void SubsetQualifiers() {
    while (!words_.empty()) {
      const std::string& q = NextWord();
      std::vector<has::ThingPtr> things;
      std::vector<has::Alias*> aliases;
      for (size_t i = 0; i < things_.size(); ++i) {
        if (aliases_[i]->HasQualifierForAlias(alias_, q) || aliases_[i]->HasQualifier(q)) {
          things.push_back(things_[i]);
          aliases.push_back(aliases_[i]);
        }
      }
      if (things.empty()) return;
      DeleteWord();
      things_ = std::move(things);
      aliases_ = std::move(aliases);
    }
  }

  // A count, ordinal, range or ALL in front selects candidates by position; without
  // one only the first candidate is kept.
  void SubsetLimits() {
    auto [lo, hi] = words_.empty() ? std::pair(-1, -1) : SpecialQualifier(NextWord());
    if (lo == -1 && hi == -1) {
      things_.resize(1);
      return;
    }
    DeleteWord();
    int n = static_cast<int>(things_.size());
    int min = std::max(lo, 0);
    int max = (hi == -1 || hi > n) ? n : hi;
    if (n < min) min = max = 0;
    if (min >= max) {
      things_.clear();
      return;
    }
    things_.erase(things_.begin() + max, things_.end());
    things_.erase(things_.begin(), things_.begin() + min);
  }

  Matched Fail(Result r) {
    Matched m;
    m.results.push_back(std::move(r));
    m.words = std::move(words_);
    return m;
  }

  std::vector<std::string> words_;  // unconsumed, consumed from the end
  std::string alias_;
  std::span<const has::ThingPtr> candidates_;
  std::vector<has::ThingPtr> things_;  // the candidates still in play
  std::vector<has::Alias*> aliases_;   // in step with things_
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The results of results whose thing is not among those of matches, then matches.
std::vector<Result> MergeUniqueResults(std::vector<Result> matches, std::vector<Result> results) {
  std::vector<Result> out;
  out.reserve(results.size() + matches.size());
  for (Result& r : results) {
    bool seen = std::any_of(matches.begin(), matches.end(),
                            [&r](const Result& m) { return m.thing == r.thing; });
    if (!seen) out.push_back(std::move(r));
  }
  for (Result& m : matches) out.push_back(std::move(m));
  return out;
}

}  // namespace

std::pair<int, int> LeadingDigits(std::string_view s) {
  constexpr int kMax = 9999999;
  int n = 0;
  int count = 0;
  for (char c : s) {
    if (!IsDigit(c)) break;
    n = std::min(n * 10 + (c - '0'), kMax);
    ++count;
  }
  return {n, count};
}

std::pair<int, int> SpecialQualifier(std::string_view word) {
  if (word == "ALL") return {0, -1};
  auto [n, c] = LeadingDigits(word);
  if (c == 0) return {-1, -1};
  std::string_view rest = word.substr(static_cast<size_t>(c));
  if (rest.empty()) return {0, n};  // a count: 3
  if (rest.front() == '-') {
    std::string_view to = rest.substr(1);
    auto [m, d] = LeadingDigits(to);
    if (d == 0 || static_cast<size_t>(d) != to.size()) return {-1, -1};
    // A range counts from 1, includes both ends and may be written either way round.
    return n > m ? std::pair(m - 1, n) : std::pair(n - 1, m);
  }
  // An ordinal: the suffix is not checked against the number (1TH is the first).
  if (rest == "ST" || rest == "ND" || rest == "RD" || rest == "TH") return {n - 1, n};
  return {-1, -1};
}

Matched Match(std::span<const std::string> words, std::span<const has::ThingPtr> candidates) {
  if (words.empty()) return {};
  return Matcher(words, candidates).Run();
}

std::vector<Result> MatchAll(std::span<const std::string> words,
                             std::span<const has::ThingPtr> candidates) {
  if (words.empty()) return {};
  auto [results, rest] = Match(words, candidates);
  while (!rest.empty()) {
    Matched m = Match(rest, candidates);
    rest = std::move(m.words);
    Result& r = m.results.front();
    if (r.thing != nullptr) {
      results = MergeUniqueResults(std::move(results), std::move(m.results));
    } else if (!r.unknown.empty() && !results.front().unknown.empty()) {
      // Consecutive unknown words are reported together, in the order typed.
      results.front().unknown = r.unknown + " " + results.front().unknown;
    } else {
      results.insert(results.begin(), std::move(r));
    }
  }
  return results;
}

}  // namespace veskar::cmd
