// The item matcher: turns the upper-cased words of a command into the things they
// name, chosen from candidate lists the command supplies (the things at the actor's
// location, the things it carries, ...).
//
// A phrase is read from its end: the last word is the alias looked for (BALL), the
// words in front of it qualifiers (RED BALL), and in front of those a count (3 BALL),
// an ordinal (2ND BALL), a range (2-4 BALL) or ALL. Match reads the last phrase of the
// words; MatchAll reads every phrase of a line (GET APPLE 2 BALL).
//
// Thread safety: the matcher reads the candidates' Alias attributes, which are guarded
// by the inventory locks of the command that supplies the candidates.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "has/thing.h"

namespace veskar::cmd {

// One outcome of matching: a thing, or the word that named nothing (unknown) or a
// count that asked for more things than there are (not_enough, the alias). A Result
// stands wherever a ThingPtr is expected: has::FindName(r), r->UID().
struct Result {
  has::ThingPtr thing;     // the matched thing; null when the result reports a failure
  std::string unknown;     // the word(s) that matched nothing, or empty
  std::string not_enough;  // the alias a count, ordinal or range asked too much of

  operator const has::ThingPtr&() const noexcept { return thing; }
  has::Thing* operator->() const noexcept { return thing.get(); }
  has::Thing& operator*() const noexcept { return *thing; }
  // Whether the result holds a thing.
  explicit operator bool() const noexcept { return thing != nullptr; }
};

// What Match gives: the results of the last phrase and the words in front of it.
struct Matched {
  std::vector<Result> results;     // never empty when there were words
  std::vector<std::string> words;  // the words not consumed, in order
};

// Matches the last phrase of words against the candidates, taken in order. Returns
// its results (one per selected thing, in candidate order; or one failure) and the
// words left in front of the phrase. No words give no results and no words.
Matched Match(std::span<const std::string> words, std::span<const has::ThingPtr> candidates);

// Matches every phrase of words, from the end back. The results come in the order the
// phrases were typed, a thing named twice only once, and consecutive unknown words are
// reported together ("FOO BAR"). No words give no results.
std::vector<Result> MatchAll(std::span<const std::string> words,
                             std::span<const has::ThingPtr> candidates);

// Both, with several candidate lists joined in the order given:
// cmd::Match(s.Words(), where->Everything(), has::FindInventory(s.Actor()).Contents()).
template <class... L>
requires(sizeof...(L) > 1) Matched Match(std::span<const std::string> words, const L&... lists) {
  std::vector<has::ThingPtr> all;
  (all.insert(all.end(), std::begin(lists), std::end(lists)), ...);
  return Match(words, std::span<const has::ThingPtr>(all));
}
template <class... L>
requires(sizeof...(L) > 1) std::vector<Result> MatchAll(std::span<const std::string> words,
                                                        const L&... lists) {
  std::vector<has::ThingPtr> all;
  (all.insert(all.end(), std::begin(lists), std::end(lists)), ...);
  return MatchAll(words, std::span<const has::ThingPtr>(all));
}

// The selection a count, ordinal, range or ALL stands for, as (min, max): keep the
// candidates from position min (from 0) up to but not including max; max -1 is "all".
// ALL is (0, -1), 3 is (0, 3), 2ND (1, 2), 2-4 and 4-2 (1, 4). (-1, -1) when word is
// none of these. word is upper case.
std::pair<int, int> SpecialQualifier(std::string_view word);

// The value of the decimal digits at the start of s (at most 9999999) and how many
// digits there are.
std::pair<int, int> LeadingDigits(std::string_view s);

}  // namespace veskar::cmd
