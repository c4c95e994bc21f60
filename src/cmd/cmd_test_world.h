// What the command tests share to build their small worlds: writers that record what
// a player is sent, players, and placing things. Test-only.
//
// Thread safety: the recorders may be written from any thread; the rest is for the
// test's own thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "attr/alias.h"
#include "attr/inventory.h"
#include "attr/name.h"
#include "attr/player.h"
#include "attr/thing.h"
#include "has/thing.h"
#include "has/writer.h"

namespace veskar::cmd::test_world {

// The brief prompt of a player without health, which ends every delivery.
inline constexpr std::string_view kPrompt = "\x1b[35m>";

// A connection's writer that keeps every write: joined into one text when Record is
// a string, one element a write when it is a vector of strings.
template <class Record>
class BasicRecorder final : public has::Writer {
 public:
  size_t Write(std::string_view data) override {
    std::lock_guard lock(mu_);
    if constexpr (std::is_same_v<Record, std::string>) {
      record_ += data;
    } else {
      record_.emplace_back(data);
    }
    return data.size();
  }
  // Everything written since the last Take or Clear, forgotten afterwards.
  Record Take() {
    std::lock_guard lock(mu_);
    return std::exchange(record_, {});
  }
  // Everything written since the last Take or Clear, kept.
  Record Writes() const {
    std::lock_guard lock(mu_);
    return record_;
  }
  // Forgets what has been written.
  void Clear() { Take(); }

 private:
  mutable std::mutex mu_;
  Record record_;
};
using TextRecorder = BasicRecorder<std::string>;
using WriteRecorder = BasicRecorder<std::vector<std::string>>;

inline has::Inventory* Inv(const has::ThingPtr& t) { return &has::FindInventory(t); }

// Puts t, enabled, into the inventory of where (a location, a player, a bag).
inline has::ThingPtr Put(has::ThingPtr t, const has::ThingPtr& where) {
  Inv(where)->Add(t);
  Inv(where)->Enable(t);
  return t;
}

// Takes t (a player) out of wherever it is; players are not owned by their location.
inline void Leave(const has::ThingPtr& t) {
  has::Inventory* where = has::FindLocate(t).Where();
  if (where == nullptr) return;
  where->Disable(t);
  where->Remove(t);
}

// A player named name, known by that alias, with an inventory, writing to out, and
// with the extra attributes.
template <class... A>
has::ThingPtr NewPlayerThing(const std::string& name, std::weak_ptr<has::Writer> out,
                             std::unique_ptr<A>... extra) {
  return attr::NewThing(attr::NewName(name), attr::NewAlias({name}), attr::NewInventory(),
                        attr::NewPlayer(std::move(out)), std::move(extra)...);
}

// The players a test makes, each with the recorder of what it is sent, oldest first.
class PlayerList {
 public:
  // A new player named name (as NewPlayerThing makes it), enabled in where.
  has::ThingPtr Add(const std::string& name, const has::ThingPtr& where) {
    auto out = std::make_shared<TextRecorder>();
    has::ThingPtr t = Put(NewPlayerThing(name, out), where);
    all_.emplace_back(t, out);
    return t;
  }
  // What each player received since the last call, oldest player first.
  std::vector<std::string> TakeAll() {
    std::vector<std::string> out;
    for (auto& [t, rec] : all_) out.push_back(rec->Take());
    return out;
  }
  // Takes every player out of the world and frees it; call before freeing the
  // locations.
  void Free() {
    for (const auto& [t, out] : all_) {
      Leave(t);
      t->Free();
    }
  }

 private:
  std::vector<std::pair<has::ThingPtr, std::shared_ptr<TextRecorder>>> all_;
};

// What a player is sent for one delivery: the block and the prompt.
inline std::string Block(std::string_view block) {
  return std::string(block) + std::string(kPrompt);
}

}  // namespace veskar::cmd::test_world
