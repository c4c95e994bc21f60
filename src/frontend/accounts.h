// The set of account keys that are logged in, shared by every front end, so that no
// two connections use one account at once.
//
// Thread safety: every member takes the set's own lock, except the *Locked members,
// which need the lock that Lock() returns held by the caller. The lock is taken
// before any world lock and never while one is held.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace veskar::frontend {

class Accounts {
 public:
  // Takes the set's lock, for a check and an add that must not be split (login).
  // Nothing waits on the disk or the network while it is held.
  std::unique_lock<std::mutex> Lock() { return std::unique_lock(mu_); }
  // Whether key is logged in. The caller holds Lock().
  bool ContainsLocked(std::string_view key) const { return keys_.contains(std::string(key)); }
  // Marks key as logged in. The caller holds Lock().
  void AddLocked(std::string_view key) { keys_.emplace(key); }

  // Marks key as logged in unless it already is; returns whether it was added.
  bool TryAdd(std::string_view key);
  // Marks key as logged out; nothing when it is not logged in.
  void Remove(std::string_view key);
  // Whether key is logged in.
  bool Contains(std::string_view key);

 private:
  std::mutex mu_;
  std::unordered_set<std::string> keys_;  // guarded by mu_
};

// The process-wide set.
Accounts& LoggedIn();

}  // namespace veskar::frontend
