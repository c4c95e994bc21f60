// Start-up in its fixed order; keep it, since each step may read what the steps before
// it set up.

#include "server/server.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "attr/init.h"
#include "cmd/cmd.h"
#include "comms/client.h"
#include "comms/front_end.h"
#include "comms/leases.h"
#include "comms/listener.h"
#include "comms/web_transport.h"
#include "config/config.h"
#include "frontend/frontend.h"
#include "frontend/game.h"
#include "frontend/save_writer.h"
#include "log/log.h"
#include "message/buffer.h"
#include "runtime/runtime.h"
#include "stats/players.h"
#include "stats/stats.h"
#include "web/counters.h"
#include "web/listener.h"
#include "web/metrics.h"
#include "zones/loader.h"

namespace veskar::server {

web::ListenerOptions WebOptions(comms::Listener& telnet) {
  web::ListenerOptions options;
  options.on_session = [&telnet](std::shared_ptr<web::WebSocketStream> stream) {
    // The listener hands the stream over on its own loop, which the client keeps.
    runtime::Loop* loop = runtime::CurrentLoop();
    comms::Client::Start(*loop, comms::NewWebTransport(std::move(stream)), telnet.NextSeq());
  };
  options.refuse = [&telnet](const std::string& ip) -> std::optional<std::string> {
    if (!telnet.OverQuota(ip)) return std::nullopt;
    web::counters::Add(web::counters::refused_quota);
    return std::string(comms::kTooManyConnections);
  };
  return options;
}

namespace {

// The io_contexts of every loop, for the loop-lag probes.
std::vector<boost::asio::io_context*> LoopContexts() {
  std::vector<boost::asio::io_context*> contexts;
  for (runtime::Loop* loop : runtime::Loops()) contexts.push_back(&loop->Context());
  return contexts;
}

// Raises the soft limit on open descriptors to the hard one, so that connections
// are not refused for want of descriptors the system would allow. Only a failure is
// logged: the start-up log is otherwise unchanged.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    VLOG("Cannot read the descriptor limit: {}", std::strerror(errno));
    return;
  }
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) {
      VLOG("Cannot raise the descriptor limit to {}: {}", limit.rlim_max, std::strerror(errno));
    }
  }
}

}  // namespace

int Run() {
  // The long format until the configuration says otherwise.
  log::SetLongFormat(true);
  VLOG("Server started, logging using UTC timezone.");
  RaiseDescriptorLimit();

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
  frontend::StartWriters();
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
  // What /metrics reports of other packages, and how late each loop runs.
  web::SetLiveSource([] {
    const int64_t limit = std::max<int64_t>(config::Server.MaxPlayers, 0);
    return web::LiveFigures{static_cast<int64_t>(stats::Len()), limit - comms::LeasesFree(), limit};
  });
  web::StartLoopLagProbes(LoopContexts());
  // The telnet listener runs on the start-up thread until the process ends, the web
  // listener (when Server.WebPort is set) on the loops. When the telnet listener
  // cannot be set up the process ends with status 0.
  comms::Listener telnet;
  std::unique_ptr<web::Listener> web;  // stopped before telnet, whose quota it asks
  if (telnet.Open(config::Server.Host, config::Server.Port)) {
    web = web::StartConfigured(WebOptions(telnet));
    telnet.Run();
  }
  runtime::StopPool();
  return 0;
}

}  // namespace veskar::server
