// Health: hit points that regenerate over time, and the health part of a player's
// prompt.
//
// Regeneration needs no timer: whenever the points are looked at (State, Adjust,
// Prompt) they catch up with every period boundary passed since the last look, on
// the grid of the first boundary plus whole periods. So a thing nobody looks at costs
// nothing, and what a player sees is the same as if a timer had fired at each
// boundary.
//
// Thread safety: the points and the schedule are guarded by the lock of the thing's
// outermost inventory, which the caller holds; the clock may be read from any task.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "attr/attribute.h"
#include "has/player.h"

namespace veskar::attr {

// The clock regeneration reads: the current time in whole seconds since the Unix
// epoch.
using HealthClock = int64_t (*)();

// Makes regeneration read clock (tests); null restores the system clock. Call it only
// while no other task uses a Health.
void SetHealthClockForTesting(HealthClock clock);

class Health final : public Implements<Health, has::Health> {
 public:
  // current and maximum hit points, regens points regained each frequency; regeneration
  // starts switched off. A frequency or regens below zero (never written by the
  // server) gives no regeneration, as zero does.
  Health(int current, int maximum, int regens, std::chrono::seconds frequency);

  // HEALTH: a pair list of CUR or CURRENT, MAX or MAXIMUM, REGENS or REGENERATES
  // (integers) and FREQ or FREQUENCY (a duration in whole seconds). Other keys are
  // logged and ignored; a value that does not read gives 0.
  static has::AttributePtr Decode(std::string_view data);

  void Adjust(int amount) override;
  // Switches regeneration on or off and restarts its schedule: the first look after
  // switching on starts the first period.
  void AutoUpdate(bool enable) override;
  // Appends the health part of the prompt: nothing for StyleNone and StyleBrief and for a
  // maximum of 0; otherwise "H:" (StyleShort), "Health: " (StyleLong) or nothing
  // (higher styles), the colour of the share left (green above 75%, red at 25% or
  // less, yellow between), the current points right-aligned to the width of the
  // maximum with hard spaces, and the magenta escape; StyleLong adds "/", the maximum
  // and a space. Regenerates first.
  void AppendPrompt(std::string& out, has::PromptStyle style) override;
  std::pair<int, int> State() override;

  // The same points, regens and frequency, the schedule not started. Regeneration is
  // on in the copy when it is on here and the thing is not a player (a creature's
  // respawned copy heals too), off otherwise.
  has::AttributePtr Copy() const override;
  // "%p %[1]T - current: %d, maximum: %d, regens: %d, frequency: %d, autoUpdate: %t"
  // on a player's thing, the numbers with their signs ("%+d") on any other; the
  // frequency in seconds.
  text::tree::Node* Dump(text::tree::Node* node) const override;
  // ("health", the pair list of current, maximum, frequency (a duration) and
  // regenerates). The schedule and the switch are not stored.
  std::pair<std::string, std::string> Marshal() const override;

 private:
  // Brings the points up to date with every period boundary passed since the last
  // look (see the file comment).
  void Regenerate();

  int current_;
  int maximum_;
  int regens_;
  int64_t frequency_;         // the period in whole seconds
  int64_t update_ = 0;        // the next period boundary in Unix seconds; 0: not started
  bool auto_update_ = false;  // regeneration is switched on
};

std::unique_ptr<Health> NewHealth(int current, int maximum, int regens,
                                  std::chrono::seconds frequency);

}  // namespace veskar::attr
