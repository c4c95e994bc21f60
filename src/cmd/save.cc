// SAVE: writes the player file.

#include "cmd/save.h"

#include "cmd/registry.h"
#include "cmd/state.h"
#include "log/log.h"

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
    if (!Save(*s.Actor())) {
      s.Msg().Actor().SendBad("Oops! There was an error saving. Please notify admin.");
      return;
    }
    s.Msg().Actor().SendGood("You have been saved.");
    s.SetOk();
  }
};

}  // namespace

void SetSaver(SaveFunc save) { Saver() = std::move(save); }

bool Save(has::Thing& player) {
  const SaveFunc& save = Saver();
  if (!save) {
    VLOG("Error saving player: no player file writer is installed");
    return false;
  }
  return save(player);
}

VESKAR_COMMAND(SaveCmd, "SAVE");

}  // namespace veskar::cmd
