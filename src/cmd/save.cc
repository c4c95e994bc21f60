// SAVE: writes the player file.

#include "cmd/save.h"

#include <fmt/format.h>

#include "cmd/registry.h"
#include "cmd/state.h"
#include "log/log.h"
#include "message/buffer.h"

namespace veskar::cmd {
namespace {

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
      // The reply comes in its place once the file is written; the command itself
      // has done its part.
      s.Msg().Actor().SendLater(saved.pending);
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

std::optional<std::string> SaveTicket::Text() const {
  std::optional<bool> outcome = Outcome();
  if (!outcome) return std::nullopt;
  return Reply(*outcome);
}

std::string SaveTicket::Reply(bool ok) {
  return ok ? fmt::format("{}{}", message::kGreen, kSavedText)
            : fmt::format("{}{}", message::kRed, kSaveFailedText);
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
