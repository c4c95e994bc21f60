/*
 * Keeps the things held in one place in four ordered lists: players, contents, narratives and
 * disabled things. A thing enters through Add, which lists it as disabled and points its Locate
 * here; Enable then moves it to the list its attributes call for, and Disable followed by Remove
 * takes it out again. List membership and a thing's Locate state the same fact from two sides, so
 * code that changes one must keep the other in step. Carried and Outermost follow those Locates
 * upwards, from an inventory to its holder and on to the inventory around it.
 */
#include "attr/inventory.h"

#include <algorithm>

#include "attr/locate.h"
#include "config/config.h"
#include "has/thing.h"
#include "recordjar/encode/encode.h"
#include "text/tree/tree.h"

namespace veskar::attr {

// --- Things ---

std::vector<has::ThingPtr>::iterator Inventory::Things::Find(const has::ThingPtr& t) {
  return std::find(items_.begin(), items_.end(), t);
}

bool Inventory::Things::Remove(const has::ThingPtr& t) {
  auto it = Find(t);
  if (it == items_.end()) return false;
  items_.erase(it);
  return true;
}

// The destination must be a different list: push_back on the same vector could invalidate the
// iterator that erase uses next. The moved thing becomes the newest there, and a thing not listed
// here changes neither list.
bool Inventory::Things::Move(const has::ThingPtr& t, Things& to) {
  auto it = Find(t);
  if (it == items_.end()) return false;
  to.items_.push_back(std::move(*it));
  items_.erase(it);
  return true;
}

// The list must not be empty, since back() on an empty vector is undefined; Free tests Empty
// before each call.
has::ThingPtr Inventory::Things::TakeNewest() {
  has::ThingPtr t = std::move(items_.back());
  items_.pop_back();
  return t;
}

void Inventory::Things::AppendOldestFirst(std::vector<has::ThingPtr>& out) const {
  out.insert(out.end(), items_.begin(), items_.end());
}

// These raw pointers keep nothing alive, so they are good only while something else owns the
// things.
void Inventory::Things::AppendOldestFirst(std::vector<const has::Thing*>& out) const {
  for (const has::ThingPtr& t : items_) out.push_back(t.get());
}

text::tree::Node* Inventory::Things::Dump(text::tree::Node* node) const {
  text::tree::Node* line =
      node->Append("{} *attr.list - ({}) len: {}", AddressOf(this), label_, items_.size());
  text::tree::Node* branch = line->Branch();
  for (const has::ThingPtr& t : NewestFirst()) t->Dump(branch);
  return line;
}

// --- Inventory ---

Inventory::Inventory() = default;

Inventory::~Inventory() {
  alive_->store(false);
  // Whatever is still listed must not keep pointing here.
  for (Things* list : {&players_, &contents_, &narratives_, &disabled_}) {
    for (const has::ThingPtr& t : list->OldestFirst()) {
      has::Locate& l = has::FindLocate(t);
      // A thing whose Locate already names another inventory keeps that location.
      if (l.Where() == this) l.SetWhere(nullptr);
    }
  }
}

std::unique_ptr<Inventory> NewInventory() { return std::make_unique<Inventory>(); }

std::unique_ptr<Inventory> NewInventory(const std::vector<has::ThingPtr>& things) {
  auto inv = NewInventory();
  for (const has::ThingPtr& t : things) {
    // Add has to come first, because Enable only finds things in disabled_.
    inv->Add(t);
    inv->Enable(t);
  }
  return inv;
}

// The field's value is not read: the result is an empty inventory whatever the record lists.
has::AttributePtr Inventory::Decode(std::string_view) { return NewInventory(); }

// The order decides for a thing with both attributes: a player that also has a Narrative goes to
// players_. Disable tests in the same order so that it looks in the list Enable chose.
Inventory::Things& Inventory::Target(const has::ThingPtr& t) {
  if (has::FindPlayer(t).Found()) return players_;
  if (has::FindNarrative(t).Found()) return narratives_;
  return contents_;
}

void Inventory::Add(const has::ThingPtr& t) {
  if (t == nullptr) return;
  disabled_.Add(t);
  has::Locate& l = has::FindLocate(t);
  if (l.Found()) {
    l.SetWhere(this);
  } else {
    t->Add(NewLocate(this));
  }
}

void Inventory::Enable(const has::ThingPtr& t) {
  if (t == nullptr) return;
  // A thing that is not disabled here is not found, so enabling it twice changes nothing.
  disabled_.Move(t, Target(t));
}

void Inventory::Disable(const has::ThingPtr& t) {
  if (t == nullptr) return;
  // The Empty tests skip the attribute lookup when that list could not hold the thing anyway.
  if (!players_.Empty() && has::FindPlayer(t).Found()) {
    players_.Move(t, disabled_);
  } else if (!narratives_.Empty() && has::FindNarrative(t).Found()) {
    narratives_.Move(t, disabled_);
  } else {
    contents_.Move(t, disabled_);
  }
}

// Only disabled_ is searched, so call Disable first: an enabled thing would lose its location yet
// stay listed.
void Inventory::Remove(const has::ThingPtr& t) {
  if (t == nullptr) return;
  has::FindLocate(t).SetWhere(nullptr);
  disabled_.Remove(t);
}

void Inventory::Move(const has::ThingPtr& t, has::Inventory* where) {
  if (t == nullptr || where == this) return;
  auto* to = dynamic_cast<Inventory*>(where);
  if (to == nullptr) return;  // no inventory, or the absent one: a move needs a place
  // The thing lands in the same kind of list it left, so a disabled thing arrives disabled. The
  // chain stops at the first list that held it, and its location changes only if one did.
  if (players_.Move(t, to->players_) || contents_.Move(t, to->contents_) ||
      disabled_.Move(t, to->disabled_) || narratives_.Move(t, to->narratives_)) {
    has::FindLocate(t).SetWhere(to);
  }
}

namespace {

// List order outranks age: a match in an earlier list wins over an older thing in a later one.
// Null means no match.
template <class Match>
has::ThingPtr FirstOldest(std::initializer_list<const std::vector<has::ThingPtr>*> lists,
                          Match match) {
  for (const auto* list : lists) {
    for (const has::ThingPtr& t : *list) {
      if (match(t)) return t;
    }
  }
  return nullptr;
}

}  // namespace

has::ThingPtr Inventory::Search(std::string_view alias) const {
  return FirstOldest(
      {&players_.OldestFirst(), &contents_.OldestFirst(), &narratives_.OldestFirst()},
      [&](const has::ThingPtr& t) { return has::FindAlias(t).HasAlias(alias); });
}

has::ThingPtr Inventory::SearchDisabled(std::string_view alias) const {
  return FirstOldest({&disabled_.OldestFirst()},
                     [&](const has::ThingPtr& t) { return has::FindAlias(t).HasAlias(alias); });
}

has::ThingPtr Inventory::SearchByRef(std::string_view ref) const {
  return FirstOldest(
      {&players_.OldestFirst(), &contents_.OldestFirst(), &narratives_.OldestFirst()},
      [&](const has::ThingPtr& t) { return t->Ref() == ref; });
}

std::vector<has::ThingPtr> Inventory::Players() const {
  std::vector<has::ThingPtr> out;
  players_.AppendOldestFirst(out);
  return out;
}

void Inventory::AppendPlayers(std::vector<const has::Thing*>& out) const {
  players_.AppendOldestFirst(out);
}

void Inventory::AppendContents(std::vector<const has::Thing*>& out) const {
  contents_.AppendOldestFirst(out);
}

std::vector<has::ThingPtr> Inventory::Contents() const {
  std::vector<has::ThingPtr> out;
  contents_.AppendOldestFirst(out);
  return out;
}

std::vector<has::ThingPtr> Inventory::Narratives() const {
  std::vector<has::ThingPtr> out;
  narratives_.AppendOldestFirst(out);
  return out;
}

std::vector<has::ThingPtr> Inventory::Disabled() const {
  std::vector<has::ThingPtr> out;
  disabled_.AppendOldestFirst(out);
  return out;
}

// Disabled things are left out, though Dump counts them.
std::vector<has::ThingPtr> Inventory::Everything() const {
  std::vector<has::ThingPtr> out;
  out.reserve(players_.Len() + contents_.Len() + narratives_.Len());
  players_.AppendOldestFirst(out);
  contents_.AppendOldestFirst(out);
  narratives_.AppendOldestFirst(out);
  return out;
}

// Narratives are neither counted nor named. One thing called "a cup" gives "It contains a cup.";
// two or more go on indented lines with no full stop. An empty inventory whose parent is a
// narrative gives no text.
std::string Inventory::List() const {
  size_t n = players_.Len() + contents_.Len();
  if (n == 0) return has::FindNarrative(Parent()).Found() ? "" : "It is empty.";
  std::string out = n == 1 ? "It contains " : "It contains:\n  ";
  bool first = true;
  for (const auto* list : {&players_, &contents_}) {
    for (const has::ThingPtr& t : list->OldestFirst()) {
      if (!first) out += "\n  ";
      first = false;
      out += has::FindName(t).Name("Something");
    }
  }
  if (n == 1) out += ".";
  return out;
}

bool Inventory::Crowded() const {
  // Exactly CrowdSize players is not yet a crowd. The cast keeps the comparison signed.
  return static_cast<int64_t>(players_.Len()) > config::Inventory.CrowdSize;
}

bool Inventory::Occupied() const { return !players_.Empty(); }

bool Inventory::Empty() const { return players_.Empty() && contents_.Empty(); }

bool Inventory::Carried() const {
  const has::Inventory* inv = this;
  // Each turn climbs one level and stops with true at the first holder that is a player. A holder
  // without a location, or an inventory without a parent, ends the climb with false.
  while (inv != nullptr && inv->Found()) {
    has::Thing* holder = inv->Parent();
    if (holder == nullptr) return false;
    if (has::FindPlayer(holder).Found()) return true;
    inv = has::FindLocate(holder).Where();
  }
  return false;
}

has::Inventory* Inventory::Outermost() {
  has::Inventory* where = has::FindLocate(Parent()).Where();
  // The recursion ends only if no inventory lies, directly or through others, inside itself.
  if (where != nullptr && where->Found()) return where->Outermost();
  return this;
}

// Players are not copied. Everything else is deep-copied, so the copy shares no listed thing with
// this inventory.
has::AttributePtr Inventory::Copy() const {
  auto copy = NewInventory();
  for (const auto* list : {&contents_, &narratives_}) {
    for (const has::ThingPtr& t : list->NewestFirst()) {
      has::ThingPtr c = t->DeepCopy();
      copy->Add(c);
      copy->Enable(c);
    }
  }
  // Add without Enable leaves these copies disabled, like their originals.
  for (const has::ThingPtr& t : disabled_.NewestFirst()) copy->Add(t->DeepCopy());
  return copy;
}

text::tree::Node* Inventory::Dump(text::tree::Node* node) const {
  size_t items = players_.Len() + contents_.Len() + narratives_.Len() + disabled_.Len();
  text::tree::Node* line = node->Append("{} - lock ID: {}, items: {}", Header(), LockID(), items);
  text::tree::Node* branch = line->Branch();
  for (const auto* list : {&players_, &contents_, &narratives_, &disabled_}) list->Dump(branch);
  return line;
}

void Inventory::Free() {
  alive_->store(false);
  // Players are not freed with the place; those still listed have their location cleared by the
  // destructor. Each other thing leaves its list before its Free runs.
  for (Things* list : {&contents_, &narratives_, &disabled_}) {
    while (!list->Empty()) list->TakeNewest()->Free();
  }
  attr::Attribute::Free();
}

std::pair<std::string, std::string> Inventory::Marshal() const {
  std::vector<std::string> refs;
  for (const auto* list : {&contents_, &narratives_}) {
    for (const has::ThingPtr& t : list->NewestFirst()) refs.push_back(t->UID());
  }
  // The "!" marks a disabled thing: UID "#UID-A" is written as "!#UID-A". Players are not written
  // at all.
  for (const has::ThingPtr& t : disabled_.NewestFirst()) refs.push_back("!" + t->UID());
  return {"inventory", recordjar::encode::KeywordList(refs)};
}

}  // namespace veskar::attr
