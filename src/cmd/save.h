// The player file writer as the SAVE command reaches it. The writer belongs to the
// front end, which sits above the commands, so the front end installs it here at
// start-up (frontend::Init).
//
// A save may end later than the command that asked for it: the file is marshalled
// while the command holds its locks and written after they are released. SAVE then
// leaves its reply to come later (message::Buffer::SendLater with the SaveTicket),
// and the player's output puts the reply in its place once the write has ended.
//
// Thread safety: SetSaver is called only at start-up (or in a test's set-up), before
// any command runs; Save may then run on many tasks at once. A SaveTicket may be
// used from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "has/thing.h"
#include "has/writer.h"

namespace veskar::cmd {

// SAVE's replies, each sent in its colour (green, red).
inline constexpr std::string_view kSavedText = "You have been saved.";
inline constexpr std::string_view kSaveFailedText =
    "Oops! There was an error saving. Please notify admin.";

// A save whose file is still being written; Finish(ok) records whether it was saved.
// As a has::Later its text is SAVE's reply for the outcome.
class SaveTicket final : public has::LaterValue<bool> {
 public:
  // The outcome once finished; nullopt while the write is under way.
  std::optional<bool> Outcome() const { return Value(); }
  // Reply(outcome) once finished; nullopt while the write is under way.
  std::optional<std::string> Text() const override;

  // The reply for outcome ok with its colour, as SendGood or SendBad would send it.
  static std::string Reply(bool ok);
};

// How a save ended: at once (ok), or later (pending).
struct SaveOutcome {
  SaveOutcome(bool saved) : ok(saved) {}  // NOLINT: a plain result converts
  SaveOutcome(std::shared_ptr<SaveTicket> ticket) : ok(true), pending(std::move(ticket)) {}

  bool ok;                              // saved (or, while pending, accepted)
  std::shared_ptr<SaveTicket> pending;  // null when the outcome is known
};

// Saves the player file of player; it logs its own failures. The caller holds the
// lock of the player's outermost inventory: the function marshals the file under it
// and never waits on the disk there, returning a ticket when the write ends later.
using SaveFunc = std::function<SaveOutcome(has::Thing& player)>;

// Installs the writer SAVE uses. Start-up only.
void SetSaver(SaveFunc save);

// Runs the installed writer; false (and a log line) when there is none.
SaveOutcome Save(has::Thing& player);

}  // namespace veskar::cmd
