// Start-up in its fixed order. Each later subsystem plugs in at its marked place below;
// keep the order, since each step may read what the steps before it set up.

#include "server/server.h"

#include <chrono>
#include <cstdint>

#include "config/config.h"
#include "log/log.h"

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

  // Subsystems, in dependency order:
  // [plug-in: attribute registry and unique identifiers]
  // [plug-in: events]
  // [plug-in: attribute types]
  // [plug-in: message buffer pool, sized from config::Server.MaxPlayers; logs its size]
  // [plug-in: command registry]
  // [plug-in: front end]
  // [plug-in: lease pool, sized by config::Server.MaxPlayers]
  // [plug-in: zone loader]

  // The long-lived pieces:
  // [plug-in: statistics start]
  // [plug-in: zone load; with no zone at all a single location "The Void" is made]
  // [plug-in: Listen(config::Server.Host, config::Server.Port); it returns only when the
  //  listener cannot be set up, and the process then ends with status 0]
  return 0;
}

}  // namespace veskar::server
