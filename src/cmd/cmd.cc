#include "cmd/cmd.h"

#include "cmd/state.h"
#include "event/event.h"
#include "web/counters.h"

namespace veskar::cmd {

void Parse(const has::ThingPtr& actor, std::string_view input) {
  web::counters::Add(web::counters::commands);
  State s(actor, input, false);
  s.Run();
}

std::string Script(const has::ThingPtr& actor, std::string_view input) {
  State s(actor, input, true);
  s.Run();
  return s.Cmd();
}

void Init() {
  event::SetScript(
      [](const has::ThingPtr& thing, std::string_view input) { Script(thing, input); });
}

}  // namespace veskar::cmd
