// The set of account keys that are logged in, shared by every front end, so that no
// two connections use one account at once.
//
// Thread safety: every member takes the set's own lock, and holds it only for the
// member's own check or change. The lock is taken before any world lock and never
// while one is held.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace veskar::frontend {

class Accounts {
 public:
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
