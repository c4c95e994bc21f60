#include "cmd/admins.h"

#include <algorithm>
#include <utility>

#include "recordjar/decode/decode.h"

namespace veskar::cmd {
namespace {

std::vector<std::string>& Admins() {
  static auto* keys = new std::vector<std::string>;  // lives for the process
  return *keys;
}

}  // namespace

void SetAdmins(std::vector<std::string> account_keys) { Admins() = std::move(account_keys); }

bool MayAdminister(const has::ThingPtr& actor) {
  const has::Player& p = has::FindPlayer(actor);
  if (!p.Found()) return true;
  const recordjar::Record account = p.MarshalAccount();
  auto field = account.find("account");
  if (field == account.end()) return false;
  const std::string key = recordjar::decode::String(field->second);
  const auto& keys = Admins();
  return !key.empty() && std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace veskar::cmd
