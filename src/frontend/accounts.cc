#include "frontend/accounts.h"

namespace veskar::frontend {

bool Accounts::TryAdd(std::string_view key) {
  std::lock_guard lock(mu_);
  return keys_.emplace(key).second;
}

void Accounts::Remove(std::string_view key) {
  std::lock_guard lock(mu_);
  keys_.erase(std::string(key));
}

bool Accounts::Contains(std::string_view key) {
  std::lock_guard lock(mu_);
  return keys_.contains(std::string(key));
}

Accounts& LoggedIn() {
  static Accounts* accounts = new Accounts();  // never destroyed: used until exit
  return *accounts;
}

}  // namespace veskar::frontend
