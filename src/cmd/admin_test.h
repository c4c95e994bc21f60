// What the tests of the administrators' commands (#DEBUG, #DUMP) share: an
// administrator in a room, the replies it is sent, and the log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "attr/alias.h"
#include "attr/exits.h"
#include "attr/inventory.h"
#include "attr/name.h"
#include "attr/player.h"
#include "attr/thing.h"
#include "cmd/admins.h"
#include "cmd/cmd.h"
#include "cmd/cmd_test_world.h"
#include "config/config.h"
#include "log/log.h"

namespace veskar::cmd::admin_test {

// The account key of the administrator's account.
inline constexpr char kAdminKey[] = "0123456789abcdef0123456789abcdef";

// A reply of one line in the colour whose escape is colour, with the prompt.
inline std::string Reply(std::string_view colour, std::string_view s) {
  return std::string(colour) + std::string(s) + "\n" + std::string(test_world::kPrompt);
}
inline std::string Red(std::string_view s) { return Reply("\x1b[31m", s); }

// The defaults with kAdminKey the only administrator; the log is kept in log_. The
// administrator (ann) is made, not placed: each fixture puts it where it needs it.
class AdminTest : public ::testing::Test {
 protected:
  AdminTest() {
    config::ResetDefaults();
    SetAdmins({kAdminKey});
    log::SetSink([this](std::string_view line) { log_ += line; });
  }
  ~AdminTest() override {
    log::SetSink(nullptr);
    SetAdmins({});
    config::ResetDefaults();
  }

  // Runs line for the administrator and returns what it was sent.
  std::string Run(std::string_view line) {
    Parse(admin_, line);
    std::vector<std::string> w = out_->Take();
    return w.size() == 1 ? w[0] : "<" + std::to_string(w.size()) + " writes>";
  }

  // The administrators while a test asks whether a command is refused to others: an
  // unknown key when allowed (so only the account is wrong), else kAdminKey.
  static std::vector<std::string> AdminsFor(bool allowed) {
    return allowed ? std::vector<std::string>{"ffffffffffffffffffffffffffffffff"}
                   : std::vector<std::string>{kAdminKey};
  }

  static attr::Account AdminAccount() {
    attr::Account a;
    a.account = kAdminKey;
    return a;
  }

  std::string log_;
  std::shared_ptr<test_world::WriteRecorder> out_ = std::make_shared<test_world::WriteRecorder>();
  has::ThingPtr admin_ =
      attr::NewThing(attr::NewName("ann"), attr::NewAlias({"ann"}), attr::NewInventory(),
                     attr::NewPlayer(out_, AdminAccount()));
};

}  // namespace veskar::cmd::admin_test
