// SAVE: writes the player file.

#include "cmd/save.h"

#include <atomic>

#include <fmt/format.h>

#include "cmd/registry.h"
#include "cmd/state.h"
#include "log/log.h"
#include "message/buffer.h"

namespace veskar::cmd {
namespace {

// The end of a placeholder, after its ticket number.
constexpr char kPlaceholderEnd = '\x03';

std::atomic<uint64_t> next_ticket{1};

SaveFunc& Saver() {
  static SaveFunc saver;
  return saver;
}

class SaveCmd final : public Handler {
 public:
  void Process(State& s) const override {
    if (!has::FindPlayer(s.Actor()).Found()) {
      s.Msg().Actor().SendBad("You are beyond saving.");
      return;
    }
    SaveOutcome saved = Save(*s.Actor());
    if (saved.pending) {
      // The reply takes the placeholder's place once the file is written; the
      // command itself has done its part.
      s.Msg().Actor().SendGood(saved.pending->Placeholder());
      s.SetOk();
      return;
    }
    if (!saved.ok) {
      s.Msg().Actor().SendBad(kSaveFailedText);
      return;
    }
    s.Msg().Actor().SendGood(kSavedText);
    s.SetOk();
  }
};

}  // namespace

SaveTicket::SaveTicket()
    : id_(next_ticket.fetch_add(1, std::memory_order_relaxed)),
      placeholder_(fmt::format("{}{}{}", kIntro, id_, kPlaceholderEnd)) {}

void SaveTicket::Finish(bool ok) {
  std::vector<std::function<void()>> then;
  {
    std::lock_guard lock(mu_);
    if (outcome_) return;
    outcome_ = ok;
    then.swap(then_);
  }
  for (auto& f : then) f();
}

std::optional<bool> SaveTicket::Outcome() const {
  std::lock_guard lock(mu_);
  return outcome_;
}

void SaveTicket::Then(std::function<void()> f) {
  {
    std::lock_guard lock(mu_);
    if (!outcome_) {
      then_.push_back(std::move(f));
      return;
    }
  }
  f();
}

std::string SaveTicket::Reply(bool ok) {
  return ok ? fmt::format("{}{}", message::kGreen, kSavedText)
            : fmt::format("{}{}", message::kRed, kSaveFailedText);
}

uint64_t SaveTicket::ParsePlaceholder(std::string_view s, size_t* len) {
  if (!s.starts_with(kIntro)) return 0;
  uint64_t id = 0;
  size_t i = kIntro.size();
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && i < kIntro.size() + 20; ++i) {
    id = id * 10 + static_cast<uint64_t>(s[i] - '0');
  }
  if (i == kIntro.size() || i >= s.size() || s[i] != kPlaceholderEnd) return 0;
  *len = i + 1;
  return id;
}

void SetSaver(SaveFunc save) { Saver() = std::move(save); }

SaveOutcome Save(has::Thing& player) {
  const SaveFunc& save = Saver();
  if (!save) {
    VLOG("Error saving player: no player file writer is installed");
    return false;
  }
  return save(player);
}

VESKAR_COMMAND(SaveCmd, "SAVE");

}  // namespace veskar::cmd
