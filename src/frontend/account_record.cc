#include "frontend/account_record.h"

#include "frontend/player_file.h"
#include "recordjar/decode/decode.h"
#include "recordjar/encode/encode.h"

namespace veskar::frontend {

recordjar::Record AccountRecord::Marshal() const {
  return {
      {"account", recordjar::encode::String(account)},
      {"created", recordjar::encode::DateTime(created)},
      {"password", recordjar::encode::String(password)},
      {"salt", recordjar::encode::String(salt)},
  };
}

AccountRecord AccountRecord::Unmarshal(const recordjar::Record& record) {
  AccountRecord a;
  auto text = [&](std::string_view name) {
    const std::string* v = FindField(record, name);
    return v ? recordjar::decode::String(*v) : std::string();
  };
  a.account = text("ACCOUNT");
  a.password = text("PASSWORD");
  a.salt = text("SALT");
  const std::string* created = FindField(record, "CREATED");
  a.created = created ? recordjar::decode::DateTime(*created)
                      : std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return a;
}

}  // namespace veskar::frontend
