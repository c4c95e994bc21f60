// The web listener: one HTTP port that serves the browser client and the status page
// from the embedded files, the status figures as JSON, and the WebSocket through
// which the browser plays. Every other path is 404.
//
//   /             the client page         /status       the status page
//   /ws           the WebSocket           /status.json  the status figures
//   /metrics      the figures for Prometheus
//   /client.js, /ansi_up.js, ...          the pages' scripts, style sheets and icon
//
// With ListenerOptions::tls the same port speaks https and wss (TLS 1.2 and 1.3, the
// context of runtime/tls.h): the handshake runs first, on the connection's own
// context, and everything after it is as over plain TCP.
//
// Safety: request heads are limited to kMaxHead bytes and carry no body; a WebSocket
// upgrade must carry a well-formed key and come from a page of an allowed origin
// (web/origin.h: this listener's own address and port, or one of options.origins);
// nothing the peer sends is logged unquoted.
//
// Limits: a peer that opens connections and sends nothing, or half a head, must not
// use up the descriptors the telnet port needs. At most ListenerOptions::
// max_per_address connections from one address and max_connections in all are open
// before they become players' WebSockets (which hold a lease like any player); more
// are closed as soon as they are accepted. A request head must arrive within
// head_timeout. A failed accept pauses the accepts (AcceptBackoff).
//
// Thread safety: Open, Port and Stop are called by the thread that owns the
// listener. Connections are spread over the io_contexts it was given (or the
// server's loops, by runtime::NextLoop), each served on its own context only; the
// handlers are called there.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "web/history.h"
#include "web/websocket_stream.h"

namespace veskar::web {

struct ListenerOptions {
  // Takes each WebSocket once it is open, on the connection's io_context: the
  // player's connection from then on. Without it WebSocket upgrades get 404.
  std::function<void(std::shared_ptr<WebSocketStream>)> on_session;
  // Asked before each WebSocket is handed on, with the peer's address: a refusal
  // text to send before closing (a peer over its quota), or nothing to admit it.
  // Called on any of the io_contexts at once, so it must be thread-safe.
  std::function<std::optional<std::string>(const std::string& ip)> refuse;
  // Where /status and /status.json take their figures; StatusHistory() when null.
  const History* history = nullptr;
  // Origins besides the listener's own whose pages may open the WebSocket
  // ("https://play.example.org"), as in Server.WebOrigins.
  std::vector<std::string> origins;
  // The connections one address may have open at once, WebSocket upgrades included
  // until they are handed to on_session.
  size_t max_per_address = 16;
  // The connections all addresses may have open at once, counted the same way; 0
  // takes HttpShare of the process's descriptor limit when Open runs.
  size_t max_connections = 0;
  // How long a connection may take to send a request head, and an idle keep-alive
  // connection stays open.
  std::chrono::milliseconds head_timeout{5000};
  // Serves https and wss instead of http and ws: each connection's TLS handshake
  // comes first, with the server's current TLS context (runtime::CurrentTls, taken
  // when the handshake starts and kept for the connection's life), and must end
  // within head_timeout; while it runs the connection holds its place under
  // max_per_address and max_connections. Without a context the connection is closed.
  bool tls = false;
  // For tests: asked before each accept; an error it returns is taken for that
  // accept's failure. Called on the accepting context.
  std::function<boost::system::error_code()> accept_fault;
};

// The connections the web port may hold open before they become players, out of a
// process allowed descriptor_limit descriptors: what the limit leaves after a
// descriptor for each of max_players players and kReservedDescriptors for the
// server's own files, but at most a quarter of the limit and at least 16.
inline constexpr uint64_t kReservedDescriptors = 64;
size_t HttpShare(uint64_t descriptor_limit, int64_t max_players);

class Listener {
 public:
  // The longest request head accepted (request line and header fields).
  static constexpr size_t kMaxHead = 8 * 1024;
  // How long a response may take to be written.
  static constexpr std::chrono::seconds kWriteTimeout{30};

  // Connections are accepted on contexts[0] and served on each context in turn;
  // contexts must not be empty and must outlive the listener.
  Listener(std::vector<boost::asio::io_context*> contexts, ListenerOptions options);
  // Connections are accepted on one of the server's running loops and dealt to the
  // loops with runtime::NextLoop, in one turn with the telnet port's.
  explicit Listener(ListenerOptions options);
  ~Listener();

  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Resolves host:port, binds, listens and starts accepting (the contexts must run
  // for anything to happen). Logs "Accepting web connections on: ADDRESS" (with
  // " (https)" after it over TLS) and returns true, or logs why not and returns false.
  bool Open(std::string_view host, std::string_view port);

  // The port bound by Open (useful with port 0).
  uint16_t Port() const noexcept { return port_; }

  // Stops accepting; connections already open carry on.
  void Stop();

 private:
  struct State;
  std::shared_ptr<State> state_;  // shared with the accept loop
  uint16_t port_ = 0;
};

// Starts a web listener on the server's loops, on Server.WebHost:Server.WebPort, with
// the origins of Server.WebOrigins and https with Server.WebTLS, unless the port is
// empty (the web listener is off); port "0" lets the system pick one, which the log
// names. Returns null when it
// is off or cannot listen (which Open logs).
std::unique_ptr<Listener> StartConfigured(ListenerOptions options);

// The text form of an endpoint, ip:port: an IPv4 peer met on an IPv6 socket is shown
// in its IPv4 form, an IPv6 address in square brackets.
std::string EndpointText(const boost::asio::ip::tcp::endpoint& endpoint);
// The address part of EndpointText.
std::string AddressText(const boost::asio::ip::address& address);

}  // namespace veskar::web
