// Start-up in its fixed order; keep it, since each step may read what the steps before
// it set up.

#include "server/server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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
#include "runtime/tls.h"
#include "stats/players.h"
#include "stats/stats.h"
#include "text/text.h"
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

// A path of the configuration: a relative one is taken from the data directory.
std::string DataPath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  return config::Server.DataDir + "/" + path;
}

// Whether the web port is asked for over TLS.
bool WebTlsWanted() { return config::Server.WebTLS && !config::Server.WebPort.empty(); }

// Whether a certificate is needed: for the TLS port, the web port over TLS, or both.
bool TlsWanted() { return !config::Server.TLSPort.empty() || WebTlsWanted(); }

// Reads the certificate chain and key of the TLS ports, logging the outcome. On
// failure the certificate in use (if any) stays.
bool LoadTlsFiles() {
  const std::string cert = DataPath(config::Server.TLSCert);
  const std::string error = runtime::LoadTls(cert, DataPath(config::Server.TLSKey));
  if (!error.empty()) {
    VLOG("Error loading TLS certificate: {}", text::QuoteIfUnsafe(error));
    return false;
  }
  VLOG("TLS certificate loaded: {}", text::QuoteIfUnsafe(cert));
  return true;
}

// The pipe through which SIGHUP's handler wakes the reloader.
int hup_pipe[2] = {-1, -1};

// SIGHUP's handler: one byte down the pipe, which is all a handler may safely do.
void OnHup(int) {
  const int saved_errno = errno;
  const char c = 'h';
  [[maybe_unused]] ssize_t n = ::write(hup_pipe[1], &c, 1);
  errno = saved_errno;
}

// SIGHUP reads the TLS files again (a renewed certificate) without dropping anyone:
// the next handshakes use it. A thread of its own waits on the pipe that the
// signal's handler writes to, so no loop ever reads the files, and the signal no
// longer ends the process.
void StartTlsReloader() {
  if (::pipe2(hup_pipe, O_CLOEXEC) != 0) {
    VLOG("Error watching for SIGHUP: {}", std::strerror(errno));
    return;
  }
  std::thread([] {
    for (;;) {
      char c = 0;
      const ssize_t n = ::read(hup_pipe[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      VLOG("SIGHUP: reading the TLS certificate again.");
      LoadTlsFiles();
    }
  }).detach();
  struct sigaction action {};
  action.sa_handler = OnHup;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGHUP, &action, nullptr);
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
  const bool tls = TlsWanted();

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

  // The long-lived pieces. The statistics take their first sample before the world
  // is built; their timer, like every event the zones queue, waits on a loop. The
  // zones load before any loop runs, so no event (a mobile acting, a reset) runs
  // while the loader builds the world. With no zone at all a single location "The
  // Void" is made.
  stats::Start();
  zones::Load();
  // Connections, timers and events run on the loops; the start-up thread becomes the
  // listener.
  runtime::StartPool();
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
    // The TLS port, when asked for and its certificate can be read; the plain port
    // runs either way. The web port over TLS needs the certificate too: without it
    // the web port stays off rather than fall back to plain http.
    const bool tls_loaded = tls && LoadTlsFiles();
    if (tls_loaded) {
      if (!config::Server.TLSPort.empty()) {
        telnet.OpenTls(config::Server.Host, config::Server.TLSPort);
      }
      StartTlsReloader();
    }
    if (WebTlsWanted() && !tls_loaded) {
      VLOG("Web listener is off: Server.WebTLS needs the certificate.");
    } else {
      web = web::StartConfigured(WebOptions(telnet));
    }
    telnet.Run();
  }
  runtime::StopPool();
  return 0;
}

}  // namespace veskar::server
