#include "stats/players.h"

#include <algorithm>
#include <mutex>

#include "attr/thing.h"
#include "log/log.h"

namespace veskar::stats {
namespace {

constexpr size_t kInitialRoom = 10;

std::mutex mu;
std::vector<has::ThingPtr>& Players() {  // Guarded by mu.
  static std::vector<has::ThingPtr>* players = [] {
    auto* p = new std::vector<has::ThingPtr>();
    p->reserve(kInitialRoom);
    return p;
  }();
  return *players;
}

}  // namespace

void Add(const has::ThingPtr& player) {
  std::lock_guard lock(mu);
  Players().push_back(player);
}

void Remove(const has::ThingPtr& player) {
  // The log takes a lock of its own, so the reclaim is logged after the list's lock
  // is released: the list lock stays the innermost.
  size_t reclaimed = 0;
  bool emptied = false;
  {
    std::lock_guard lock(mu);
    auto& players = Players();
    auto it = std::find(players.begin(), players.end(), player);
    if (it != players.end()) players.erase(it);
    if (players.empty()) {
      emptied = true;
      reclaimed = players.capacity();
      std::vector<has::ThingPtr> fresh;
      fresh.reserve(kInitialRoom);
      players.swap(fresh);
    }
  }
  if (emptied) VLOG("Last one out reclaims the player list: {} slots reclaimed", reclaimed);
}

bool Find(const has::ThingPtr& player) {
  std::lock_guard lock(mu);
  const auto& players = Players();
  return std::find(players.begin(), players.end(), player) != players.end();
}

std::vector<std::string> List(const has::ThingPtr& omit) {
  std::lock_guard lock(mu);
  std::vector<std::string> names;
  for (const has::ThingPtr& p : Players()) {
    if (p == omit) continue;
    names.push_back(has::FindName(p).Name("Someone"));
  }
  return names;
}

std::vector<has::ThingPtr> Snapshot() {
  std::lock_guard lock(mu);
  return Players();
}

size_t Len() {
  std::lock_guard lock(mu);
  return Players().size();
}

uint64_t ThingsInExistence() { return attr::ThingCount(); }

}  // namespace veskar::stats
