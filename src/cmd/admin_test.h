// What the tests of the administrators' commands (#DEBUG, #DUMP) share: an
// administrator in a room, the replies it is sent, and the log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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
#include "cmd/registry.h"
#include "config/config.h"
#include "has/writer.h"
#include "log/log.h"
#include "runtime/jobs.h"

namespace veskar::cmd::admin_test {

// The account key of the administrator's account.
inline constexpr char kAdminKey[] = "0123456789abcdef0123456789abcdef";

// A reply of one line in the colour whose escape is colour, with the prompt.
inline std::string Reply(std::string_view colour, std::string_view s) {
  return std::string(colour) + std::string(s) + "\n" + std::string(test_world::kPrompt);
}
inline std::string Red(std::string_view s) { return Reply("\x1b[31m", s); }

// A connection's writer that keeps every write, one element each. A write with a
// reply still to come keeps its place: Take gives the reply's text there once it is
// known, and "<pending>" until then.
class LaterRecorder final : public has::Writer {
 public:
  size_t Write(std::string_view data) override {
    std::lock_guard lock(mu_);
    writes_.push_back({Piece{std::string(data), nullptr}});
    return data.size();
  }
  size_t WriteSegments(std::span<const has::Segment> segments) override {
    std::vector<Piece> write;
    size_t n = 0;
    for (const has::Segment& s : segments) {
      write.push_back({std::string(s.text), s.later});
      n += s.text.size();
    }
    std::lock_guard lock(mu_);
    writes_.push_back(std::move(write));
    return n;
  }
  // Every write since the last Take, forgotten afterwards.
  std::vector<std::string> Take() {
    std::vector<std::vector<Piece>> writes;
    {
      std::lock_guard lock(mu_);
      writes.swap(writes_);
    }
    std::vector<std::string> out;
    for (const std::vector<Piece>& w : writes) {
      std::string text;
      for (const Piece& p : w) {
        if (p.later == nullptr) {
          text += p.text;
        } else {
          text += p.later->Text().value_or("<pending>");
        }
      }
      out.push_back(std::move(text));
    }
    return out;
  }

 private:
  struct Piece {
    std::string text;
    std::shared_ptr<has::Later> later;  // null for a text
  };
  std::mutex mu_;
  std::vector<std::vector<Piece>> writes_;  // Guarded by mu_.
};

// The defaults with kAdminKey the only administrator; the log is kept in log_. The
// administrator (ann) is made, not placed: each fixture puts it where it needs it.
class AdminTest : public ::testing::Test {
 protected:
  // The commands a test registers go with it.
  RegistryRestorer registry_;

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

  // Runs line for the administrator and returns what it was sent, once the work the
  // command left to the background job thread has run.
  std::string Run(std::string_view line) {
    Parse(admin_, line);
    runtime::WaitJobsForTesting();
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
  std::shared_ptr<LaterRecorder> out_ = std::make_shared<LaterRecorder>();
  has::ThingPtr admin_ =
      attr::NewThing(attr::NewName("ann"), attr::NewAlias({"ann"}), attr::NewInventory(),
                     attr::NewPlayer(out_, AdminAccount()));
};

}  // namespace veskar::cmd::admin_test
