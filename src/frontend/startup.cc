#include "frontend/startup.h"

#include <filesystem>
#include <system_error>

#include "frontend/crypto.h"
#include "log/log.h"
#include "text/text.h"

namespace veskar::frontend {

namespace fs = std::filesystem;

std::vector<std::string> AdminKeys(const std::vector<std::string>& account_ids) {
  std::vector<std::string> keys;
  keys.reserve(account_ids.size());
  for (const std::string& id : account_ids) keys.push_back(AccountKey(id));
  return keys;
}

void PreparePlayersDir(const std::string& players_dir) {
  std::error_code ec;
  if (fs::is_directory(players_dir, ec)) return;
  if (fs::create_directories(players_dir, ec)) {
    VLOG("Created player directory: {}", text::QuoteIfUnsafe(players_dir));
  } else {
    // Something else has the name (a file, a dangling link), or no permission.
    VLOG("Cannot create player directory: {}, {}", text::QuoteIfUnsafe(players_dir),
         ec ? ec.message() : "not a directory");
  }
}

void RemoveLeftoverSaves(const std::string& players_dir) {
  std::error_code ec;
  fs::directory_iterator it(players_dir, ec);
  if (ec) return;  // no players yet
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    if (p.extension() != ".tmp") continue;
    std::error_code type_ec;
    fs::file_status st = it->symlink_status(type_ec);
    if (type_ec || !(fs::is_regular_file(st) || fs::is_symlink(st))) continue;
    std::error_code rm_ec;
    if (fs::remove(p, rm_ec)) {
      VLOG("Removed leftover save file: {}", text::QuoteIfUnsafe(p.string()));
    } else if (rm_ec) {
      VLOG("Cannot remove leftover save file: {}, {}", text::QuoteIfUnsafe(p.string()),
           rm_ec.message());
    }
  }
}

}  // namespace veskar::frontend
