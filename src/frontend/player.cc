#include "frontend/player.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "attr/alias.h"
#include "attr/body.h"
#include "attr/description.h"
#include "attr/gender.h"
#include "attr/health.h"
#include "attr/inventory.h"
#include "attr/lock_set.h"
#include "attr/name.h"
#include "attr/player.h"
#include "attr/thing.h"
#include "frontend/player_file.h"
#include "recordjar/decode/decode.h"

namespace veskar::frontend {

namespace {

// The health a new character starts with: 30 of 30 points, 2 regained every 10s,
// regeneration off until the player enters the game.
has::AttributePtr NewStartingHealth() {
  return attr::NewHealth(30, 30, 2, std::chrono::seconds(10));
}

// The body of every new character, with the standard slots.
has::AttributePtr NewDefaultBody() { return attr::NewStandardBody(); }

// Whether putting t into inv would put t inside itself: inv belongs to t or to
// something t (indirectly) holds.
bool Inside(const has::Thing* t, has::Inventory* inv) {
  for (int depth = 0; inv != nullptr && depth < 1000; ++depth) {
    has::Thing* holder = inv->Parent();
    if (holder == nullptr) return false;
    if (holder == t) return true;
    inv = has::FindLocate(holder).Where();
  }
  return inv != nullptr;  // a chain this deep is taken as a loop
}

}  // namespace

has::AttributePtr NewPlayerAttribute(std::weak_ptr<has::Writer> output, attr::Account account) {
  return attr::NewPlayer(std::move(output), std::move(account));
}

has::ThingPtr NewPlayerThing(std::string_view name, std::string_view gender,
                             has::AttributePtr player) {
  std::vector<has::AttributePtr> attrs;
  attrs.push_back(attr::NewName(std::string(name)));
  attrs.push_back(attr::NewAlias({std::string(name), "PLAYER"}));
  attrs.push_back(attr::NewGender(gender));
  attrs.push_back(attr::NewDescription(std::string(kNewPlayerDescription)));
  attrs.push_back(std::make_unique<attr::Inventory>());
  attrs.push_back(NewStartingHealth());
  attrs.push_back(NewDefaultBody());
  attrs.push_back(std::move(player));
  return attr::NewThing(std::move(attrs));
}

has::ThingPtr AssemblePlayer(std::span<const recordjar::Record> records) {
  std::vector<has::ThingPtr> things;
  std::unordered_map<std::string, has::ThingPtr> byRef;
  int recno = 1;
  for (const recordjar::Record& r : records) {
    const std::string* ref = FindField(r, "REF");
    has::ThingPtr t = attr::NewThing();
    t->NotUnique();
    t->Unmarshal(recno++, r);
    things.push_back(t);
    // A repeated reference names its last record; the earlier ones are left out.
    if (ref != nullptr) byRef.insert_or_assign(recordjar::decode::Keyword(*ref), t);
  }

  std::unordered_set<const has::Thing*> placed;
  for (size_t i = 0; i < records.size(); ++i) {
    has::Inventory& inv = has::FindInventory(things[i]);
    const std::string* field = FindField(records[i], "INVENTORY");
    if (!inv.Found() || field == nullptr) continue;
    attr::LockSet lock{&inv};
    for (const std::string& entry : recordjar::decode::KeywordList(*field)) {
      std::string_view name = entry;
      bool disabled = name.starts_with('!');
      if (disabled) name.remove_prefix(1);
      auto it = byRef.find(std::string(name));
      if (name.empty() || it == byRef.end()) continue;
      const has::ThingPtr& t = it->second;
      // A damaged file must not put a thing in two places or inside itself, nor the
      // player into anything.
      if (t == things[0] || placed.contains(t.get()) || Inside(t.get(), &inv)) continue;
      placed.insert(t.get());
      inv.Add(t);
      if (!disabled) inv.Enable(t);
    }
  }

  has::ThingPtr player = things[0]->DeepCopy();
  player->SetOrigins();
  player->LoadHooks();
  for (const has::ThingPtr& t : things) t->Free();
  things.clear();
  byRef.clear();

  CompletePlayer(*player);
  return player;
}

void CompletePlayer(has::Thing& t) {
  has::Alias& alias = has::FindAlias(&t);
  if (!alias.HasAlias("PLAYER")) {
    std::vector<std::string> words = alias.Aliases();
    for (const std::string& q : alias.Qualifiers()) words.push_back("+" + q);
    words.push_back("PLAYER");
    if (alias.Found()) {
      if (has::AttributePtr old = t.Remove(alias)) old->Free();
    }
    t.Add(attr::NewAlias(words));
  }
  if (!has::FindHealth(&t).Found()) t.Add(NewStartingHealth());
  if (!has::FindBody(&t).Found()) t.Add(NewDefaultBody());
}

}  // namespace veskar::frontend
