// The account data kept with a player: the account key, the salted password digest,
// the salt and the creation time. It is the first record of the player file.
//
// Thread safety: a plain value.
#pragma once

#include <chrono>
#include <string>

#include "recordjar/recordjar.h"

namespace veskar::frontend {

struct AccountRecord {
  std::string account;   // the account key, 32 lower-case hexadecimal digits
  std::string password;  // the digest of salt and password in URL-safe Base64
  std::string salt;      // printable ASCII from "!" to "~"
  std::chrono::sys_seconds created{};

  // The record "account", "created", "password", "salt" (texts trimmed).
  recordjar::Record Marshal() const;
  // Reads ACCOUNT, PASSWORD and SALT (trimmed) and CREATED (an RFC 1123 time; one that
  // does not read, or is missing, becomes the time of reading).
  static AccountRecord Unmarshal(const recordjar::Record& record);
};

}  // namespace veskar::frontend
