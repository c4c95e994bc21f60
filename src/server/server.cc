// Start-up in its fixed order; keep it, since each step may read what the steps before
// it set up.

#include "server/server.h"

#include <chrono>
#include <cstdint>

#include "attr/init.h"
#include "cmd/cmd.h"
#include "comms/front_end.h"
#include "comms/leases.h"
#include "comms/listener.h"
#include "config/config.h"
#include "frontend/frontend.h"
#include "frontend/game.h"
#include "log/log.h"
#include "message/buffer.h"
#include "runtime/runtime.h"
#include "stats/stats.h"
#include "zones/loader.h"

namespace veskar::server {

int Run() {
  // The long format until the configuration says otherwise.
  log::SetLongFormat(true);
  VLOG("Server started, logging using UTC timezone.");

  config::SeedRandom(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count()));

  // The configuration is read before any other subsystem initialises.
  config::Load();

  // Subsystems, in dependency order. First the attribute registry and the identifier
  // generators, the event hooks and the attribute types' field names.
  attr::Init();
  message::Init();
  // The command registry: queued events run as commands; SAVE writes through the front
  // end's player file writer.
  cmd::Init();
  frontend::Init();
  comms::SetFrontEndFactory(frontend::New);
  comms::InitLeases(config::Server.MaxPlayers);
  // The zone loader needs no set-up of its own: everything it reads is registered above.

  // The long-lived pieces. The zones load before any loop runs, so no event (a mobile
  // acting, a reset) runs while the loader builds the world; their events wait on
  // the loops' timers. With no zone at all a single location "The Void" is made.
  zones::Load();
  // Connections, timers and events run on the loops; the start-up thread becomes the
  // listener.
  runtime::StartPool();
  stats::Start();
  // Listen returns only when the listener cannot be set up; the process then ends with
  // status 0.
  comms::Listen(config::Server.Host, config::Server.Port);
  runtime::StopPool();
  return 0;
}

}  // namespace veskar::server
