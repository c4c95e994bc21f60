/*
 * Keeps two sorted sets of strings, the words that name a thing and the qualifiers, and turns them
 * into a keyword list and back. The constructor is the one parser: Decode and Copy both hand it
 * word lists in which a leading "+" marks a qualifier. SetParent maintains the UID entry, and
 * Marshal leaves that entry out again. Lookups are exact, so callers must pass upper case.
 */
#include "attr/alias.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "has/thing.h"
#include "recordjar/decode/decode.h"
#include "recordjar/encode/encode.h"
#include "text/text.h"
#include "text/tree/tree.h"

namespace veskar::attr {
namespace {

constexpr std::string_view kUIDPrefix = "#UID-";

// The words quoted and joined with ", ".
template <class Words>
std::string QuotedList(const Words& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ", ";
    out += text::Quote(w);
  }
  return out;
}

}  // namespace

Alias::Alias(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (word.empty() || word == "+") continue;
    if (word.front() != '+') {
      aliases_.insert(text::ToUpper(word));
      continue;
    }
    std::string qualifier = text::ToUpper(std::string_view(word).substr(1));
    // Exactly one colon binds a qualifier to an alias: "+small:box" stores the qualifier
    // "SMALL:BOX" and the alias "BOX". "+a:b:c" has two, so it stores only the qualifier "A:B:C".
    if (std::count(qualifier.begin(), qualifier.end(), ':') == 1) {
      // "+RED:" names no alias: only the qualifier is kept, so no empty alias ever
      // matches an empty word.
      std::string alias = qualifier.substr(qualifier.find(':') + 1);
      if (!alias.empty()) aliases_.insert(std::move(alias));
    }
    qualifiers_.insert(std::move(qualifier));
  }
}

std::unique_ptr<Alias> NewAlias(const std::vector<std::string>& words) {
  return std::make_unique<Alias>(words);
}

has::AttributePtr Alias::Decode(std::string_view data) {
  return NewAlias(recordjar::decode::KeywordList(data));
}

std::vector<std::string> Alias::Aliases() const { return {aliases_.begin(), aliases_.end()}; }

bool Alias::HasAlias(std::string_view alias) const { return aliases_.contains(alias); }

bool Alias::HasQualifier(std::string_view qualifier) const {
  return qualifiers_.contains(qualifier);
}

bool Alias::HasQualifierForAlias(std::string_view alias, std::string_view qualifier) const {
  // Builds the same "RED:BALL" form the constructor stores. A general qualifier such as "SMALL" is
  // not found here; HasQualifier answers for those.
  std::string bound;
  bound.reserve(qualifier.size() + 1 + alias.size());
  bound.append(qualifier).append(":").append(alias);
  return qualifiers_.contains(bound);
}

std::vector<std::string> Alias::Qualifiers() const {
  return {qualifiers_.begin(), qualifiers_.end()};
}

void Alias::SetParent(has::Thing* t) {
  // Runs for a null t as well, so the old UID goes even when no new one replaces it.
  std::erase_if(aliases_, [](const std::string& a) { return a.starts_with(kUIDPrefix); });
  if (t != nullptr) {
    std::string uid = t->UID();
    if (!uid.empty()) aliases_.insert(std::move(uid));
  }
  attr::Attribute::SetParent(t);
}

has::AttributePtr Alias::Copy() const {
  std::vector<std::string> words(aliases_.begin(), aliases_.end());
  // The plus must be put back, or the constructor would read the qualifier as an alias.
  for (const std::string& q : qualifiers_) words.push_back("+" + q);
  return NewAlias(words);
}

text::tree::Node* Alias::Dump(text::tree::Node* node) const {
  return node->Append("{} - aliases: {} [{}], qualifiers: {} [{}]", Header(), aliases_.size(),
                      QuotedList(aliases_), qualifiers_.size(), QuotedList(qualifiers_));
}

std::pair<std::string, std::string> Alias::Marshal() const {
  has::Thing* parent = Parent();
  std::string uid = parent != nullptr ? parent->UID() : std::string();
  std::vector<std::string> words;
  for (const std::string& q : qualifiers_) words.push_back("+" + q);
  for (const std::string& a : aliases_) {
    if (uid.empty() || a != uid) words.push_back(a);
  }
  std::string data = recordjar::encode::KeywordList(words);
  // Count what is written: the encoder drops duplicates and empty words.
  size_t entries = data.empty() ? 0 : 1 + std::count(data.begin(), data.end(), ' ');
  // Entries are separated by one space, so "+RED BALL" counts 2 and is named "aliases", while
  // "BALL" counts 1 and an empty list 0, both named "alias".
  return {entries > 1 ? "aliases" : "alias", std::move(data)};
}

}  // namespace veskar::attr
