#include "web/listener.h"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "config/config.h"
#include "log/log.h"
#include "runtime/accept_backoff.h"
#include "runtime/runtime.h"
#include "runtime/tls.h"
#include "text/text.h"
#include "web/assets.h"
#include "web/counters.h"
#include "web/metrics.h"
#include "web/origin.h"

namespace veskar::web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;
// The connection's stream: plain HTTP, or HTTP over TLS.
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

// The pages' scripts may talk back only to this server; the client's colour
// converter marks bold text with a style attribute, hence the inline styles.
constexpr std::string_view kContentPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; frame-ancestors 'none'";

void TaskDone(std::exception_ptr fault) {
  if (!fault) return;
  try {
    std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    VLOG("web connection task failed: {}", e.what());
  } catch (...) {
    VLOG("web connection task failed");
  }
}

// The headers every response carries.
template <class Body>
void SetCommon(http::response<Body>& res, std::string_view type, bool keep_alive) {
  res.set(http::field::server, "veskar");
  res.set(http::field::content_type, type);
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Content-Security-Policy", kContentPolicy);
  res.set(http::field::cache_control, "no-cache");
  res.keep_alive(keep_alive);
}

// A short plain-text response: an error or refusal.
http::response<http::string_body> TextResponse(http::status status, unsigned version,
                                               bool keep_alive) {
  http::response<http::string_body> res{status, version};
  SetCommon(res, "text/plain; charset=utf-8", keep_alive);
  res.body() = fmt::format("{} {}\n", static_cast<unsigned>(status), http::obsolete_reason(status));
  res.prepare_payload();
  return res;
}

// Writes res; for a HEAD request only its head. Returns false when the connection
// must end (an error, or no keep-alive).
template <class Stream, class Body>
asio::awaitable<bool> Send(Stream& stream, http::response<Body>& res, bool head) {
  beast::get_lowest_layer(stream).expires_after(Listener::kWriteTimeout);
  beast::error_code ec;
  if (head) {
    http::response_serializer<Body> sr{res};
    std::tie(ec, std::ignore) = co_await http::async_write_header(stream, sr, nothrow);
  } else {
    std::tie(ec, std::ignore) = co_await http::async_write(stream, res, nothrow);
  }
  co_return !ec && res.keep_alive();
}

// How long the end of a connection may wait for the peer: its TLS closing alert, or
// the input still coming in after an error.
constexpr std::chrono::seconds kEndWait{1};

// Ends our direction of the connection: the peer reads the end of the stream.
asio::awaitable<void> EndSend(beast::tcp_stream& stream) {
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  co_return;
}

// Over TLS the closing alert comes first, so that the peer knows the response is
// whole; the peer's own alert is waited for kEndWait at most.
asio::awaitable<void> EndSend(TlsStream& stream) {
  beast::get_lowest_layer(stream).expires_after(kEndWait);
  co_await stream.async_shutdown(nothrow);
  beast::error_code ignored;
  beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_send, ignored);
}

// Sends a plain-text error and ends the connection. What the peer is still sending
// is read and dropped for a moment first: closing a socket with unread input resets
// the connection, and the peer could lose the response before reading it.
template <class Stream>
asio::awaitable<void> Fail(Stream& stream, http::status status, unsigned version) {
  auto res = TextResponse(status, version, false);
  co_await Send(stream, res, false);
  co_await EndSend(stream);
  // What is left is dropped unread, encrypted or not.
  beast::tcp_stream& tcp = beast::get_lowest_layer(stream);
  beast::error_code ec;
  std::array<char, 4096> sink;
  tcp.expires_after(kEndWait);
  for (size_t total = 0; !ec && total < 64 * 1024;) {
    size_t n;
    std::tie(ec, n) = co_await tcp.async_read_some(asio::buffer(sink), nothrow);
    total += n;
  }
}

// The connections open before they become players, per address and in all.
// Thread safety: every member may be called from any thread (one mutex, held for a
// lookup).
class Admission {
 public:
  // Takes a place for a connection from ip. Returns false, taking nothing, when ip
  // has per_address places already or all addresses have total.
  bool Take(const std::string& ip, size_t per_address, size_t total) {
    std::lock_guard lock(mu_);
    if (open_ >= total) return false;
    size_t& n = by_address_[ip];
    if (n >= per_address) return false;
    ++n;
    ++open_;
    return true;
  }
  // Gives back a place taken for ip.
  void Give(const std::string& ip) {
    std::lock_guard lock(mu_);
    auto it = by_address_.find(ip);
    if (it == by_address_.end()) return;
    --open_;
    if (--it->second == 0) by_address_.erase(it);
  }

 private:
  std::mutex mu_;
  std::unordered_map<std::string, size_t> by_address_;  // Guarded by mu_.
  size_t open_ = 0;                                     // Guarded by mu_.
};

// A connection's place in the Admission, given back when the connection ends or
// becomes a player's WebSocket. It shares the Admission, which may outlive the
// listener: a connection's coroutine may let go of the listener before its place.
class Place {
 public:
  Place(std::shared_ptr<Admission> admission, std::string ip)
      : admission_(std::move(admission)), ip_(std::move(ip)) {}
  Place(Place&& other) noexcept = default;
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  Place& operator=(Place&&) = delete;
  ~Place() { Release(); }
  void Release() {
    if (admission_) std::exchange(admission_, nullptr)->Give(ip_);
  }

 private:
  std::shared_ptr<Admission> admission_;  // null once given back
  std::string ip_;
};

}  // namespace

size_t HttpShare(uint64_t descriptor_limit, int64_t max_players) {
  const uint64_t players = max_players > 0 ? static_cast<uint64_t>(max_players) : 0;
  const uint64_t needed = players + kReservedDescriptors;
  uint64_t share = descriptor_limit > needed ? descriptor_limit - needed : 0;
  share = std::min(share, descriptor_limit / 4);
  return static_cast<size_t>(std::max<uint64_t>(share, 16));
}

struct Listener::State {
  // Connections accepted on accept_on and dealt by next.
  State(asio::io_context& accept_on, std::function<asio::io_context&()> n, ListenerOptions o)
      : next(std::move(n)), options(std::move(o)), acceptor(accept_on) {}

  const History& history() const { return options.history ? *options.history : StatusHistory(); }

  // Accepts for ever, handing each connection to the next context in turn.
  static asio::awaitable<void> AcceptLoop(std::shared_ptr<State> self);
  // Serves one connection, on its own context: its TLS handshake first with
  // options.tls, then its requests.
  static asio::awaitable<void> Serve(std::shared_ptr<State> self, tcp::socket socket, Place place);
  // The requests of one connection, over stream: a beast::tcp_stream, or a TlsStream
  // whose handshake is done and ctx the context it was made with.
  template <class Stream>
  static asio::awaitable<void> Requests(std::shared_ptr<State> self, Stream stream,
                                        std::string peer, Place place,
                                        std::shared_ptr<asio::ssl::context> ctx);
  // Answers one request that is not an upgrade. Returns false when the connection
  // must end.
  template <class Stream>
  asio::awaitable<bool> Answer(Stream& stream, const http::request<http::empty_body>& req);
  // Turns the connection into a player's WebSocket, or refuses it; the place is
  // given back once the WebSocket is handed on.
  template <class Stream>
  asio::awaitable<void> Upgrade(Stream stream, http::request<http::empty_body> req,
                                std::string peer, Place& place,
                                std::shared_ptr<asio::ssl::context> ctx);

  const std::function<asio::io_context&()> next;  // the context of the next connection
  const ListenerOptions options;
  tcp::acceptor acceptor;               // touched only on its own context
  std::optional<OriginPolicy> origins;  // set by Open before the first accept
  size_t max_connections{0};            // set by Open, before the accept loop starts
  const std::shared_ptr<Admission> admission = std::make_shared<Admission>();
};

asio::awaitable<void> Listener::State::AcceptLoop(std::shared_ptr<State> self) {
  asio::steady_timer pause(self->acceptor.get_executor());
  // A lasting failure (out of descriptors, say) pauses the accepts and is logged once.
  runtime::AcceptBackoff backoff("web accept failed: ",
                                 [](std::string_view line) { VLOG("{}", line); });
  for (;;) {
    asio::io_context& target = self->next();
    beast::error_code ec;
    if (self->options.accept_fault) ec = self->options.accept_fault();
    tcp::socket socket(target);
    if (!ec) std::tie(ec) = co_await self->acceptor.async_accept(socket, nothrow);
    if (!self->acceptor.is_open() || ec == asio::error::operation_aborted) co_return;
    if (ec) {
      pause.expires_after(backoff.Failed(ec));
      co_await pause.async_wait(nothrow);
      if (!self->acceptor.is_open()) co_return;
      continue;
    }
    backoff.Accepted();
    beast::error_code peer_ec;
    const tcp::endpoint peer = socket.remote_endpoint(peer_ec);
    if (peer_ec) continue;  // gone already; the socket closes here
    std::string ip = AddressText(peer.address());
    if (!self->admission->Take(ip, self->options.max_per_address, self->max_connections)) {
      // Over its share: closed at once, before it can hold a descriptor.
      socket.close(peer_ec);
      continue;
    }
    Place place(self->admission, std::move(ip));
    asio::co_spawn(target, Serve(self, std::move(socket), std::move(place)), TaskDone);
  }
}

asio::awaitable<void> Listener::State::Serve(std::shared_ptr<State> self, tcp::socket socket,
                                             Place place) {
  std::string peer;  // for log lines
  beast::error_code ec;
  if (auto ep = socket.remote_endpoint(ec); !ec) peer = EndpointText(ep);
  if (!self->options.tls) {
    co_await Requests(self, beast::tcp_stream(std::move(socket)), std::move(peer), std::move(place),
                      nullptr);
    co_return;
  }
  // The context current now stays the connection's for its life (a reload makes a
  // new one for the next handshakes). The handshake has the time a request head has,
  // and holds the connection's place meanwhile, so a peer that stalls or sends
  // garbage costs only its own address's share.
  std::shared_ptr<asio::ssl::context> ctx = runtime::CurrentTls();
  if (!ctx) co_return;  // no certificate: closed here
  TlsStream stream(std::move(socket), *ctx);
  beast::get_lowest_layer(stream).expires_after(self->options.head_timeout);
  auto [hs_ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, nothrow);
  if (hs_ec) {
    // Said as the telnet port's TLS says it, and like it only when clients' addresses
    // are logged at all.
    if (config::Server.LogClient) {
      VLOG("web: TLS handshake failed from {}: {}", peer, hs_ec.message());
    }
    // The place is free again before the peer learns of the close.
    place.Release();
    tcp::socket& tcp = beast::get_lowest_layer(stream).socket();
    tcp.set_option(asio::socket_base::linger(true, 0), ec);
    tcp.close(ec);
    co_return;
  }
  co_await Requests(self, std::move(stream), std::move(peer), std::move(place), std::move(ctx));
}

template <class Stream>
asio::awaitable<void> Listener::State::Requests(std::shared_ptr<State> self, Stream stream,
                                                std::string peer, Place place,
                                                std::shared_ptr<asio::ssl::context> ctx) {
  beast::flat_buffer buffer(2 * kMaxHead);
  for (;;) {
    http::request_parser<http::empty_body> parser;
    parser.header_limit(kMaxHead);
    beast::get_lowest_layer(stream).expires_after(self->options.head_timeout);
    auto [read_ec, n] = co_await http::async_read(stream, buffer, parser, nothrow);
    if (read_ec == http::error::end_of_stream) co_return;  // the peer is done
    if (read_ec == http::error::header_limit || read_ec == http::error::buffer_overflow) {
      co_await Fail(stream, http::status::request_header_fields_too_large, 11);
      co_return;
    }
    if (read_ec &&
        read_ec.category() == http::make_error_code(http::error::bad_target).category()) {
      co_await Fail(stream, http::status::bad_request, 11);
      co_return;
    }
    if (read_ec) co_return;  // the connection failed, or nothing came in time
    http::request<http::empty_body> req = parser.release();
    if (websocket::is_upgrade(req)) {
      co_await self->Upgrade(std::move(stream), std::move(req), std::move(peer), place,
                             std::move(ctx));
      co_return;
    }
    if (!co_await self->Answer(stream, req)) {
      co_await EndSend(stream);
      co_return;
    }
  }
}

template <class Stream>
asio::awaitable<bool> Listener::State::Answer(Stream& stream,
                                              const http::request<http::empty_body>& req) {
  const bool head = req.method() == http::verb::head;
  const bool keep_alive = req.keep_alive();
  if (req.method() != http::verb::get && !head) {
    auto res = TextResponse(http::status::method_not_allowed, req.version(), keep_alive);
    res.set(http::field::allow, "GET, HEAD");
    co_return co_await Send(stream, res, false);
  }
  std::string_view path(req.target().data(), req.target().size());
  path = path.substr(0, path.find('?'));
  if (path == "/status.json") {
    http::response<http::string_body> res{http::status::ok, req.version()};
    SetCommon(res, "application/json", keep_alive);
    res.set(http::field::cache_control, "no-store");
    res.body() = history().Json(NowMs(), ReadProcess().uptime_s);
    res.prepare_payload();
    co_return co_await Send(stream, res, head);
  }
  if (path == "/metrics") {
    http::response<http::string_body> res{http::status::ok, req.version()};
    SetCommon(res, kMetricsType, keep_alive);
    res.set(http::field::cache_control, "no-store");
    res.body() = MetricsText();
    res.prepare_payload();
    co_return co_await Send(stream, res, head);
  }
  if (path == "/ws") {
    // The WebSocket's path, asked for without the upgrade.
    auto res = TextResponse(http::status::upgrade_required, req.version(), keep_alive);
    co_return co_await Send(stream, res, head);
  }
  const Asset* asset = FindAsset(path);
  if (!asset) {
    auto res = TextResponse(http::status::not_found, req.version(), keep_alive);
    co_return co_await Send(stream, res, head);
  }
  http::response<http::span_body<const char>> res{http::status::ok, req.version()};
  SetCommon(res, asset->type, keep_alive);
  res.body() = {asset->body.data(), asset->body.size()};
  res.prepare_payload();
  co_return co_await Send(stream, res, head);
}

template <class Stream>
asio::awaitable<void> Listener::State::Upgrade(Stream stream, http::request<http::empty_body> req,
                                               std::string peer, Place& place,
                                               std::shared_ptr<asio::ssl::context> ctx) {
  std::string_view path(req.target().data(), req.target().size());
  if (path.substr(0, path.find('?')) != "/ws" || !options.on_session) {
    co_await Fail(stream, http::status::not_found, req.version());
    co_return;
  }
  if (!ValidWebSocketKey(req[http::field::sec_websocket_key])) {
    co_await Fail(stream, http::status::bad_request, req.version());
    co_return;
  }
  const std::string_view origin = req[http::field::origin];
  if (!origins->Allows(origin)) {
    counters::Add(counters::refused_origin);
    VLOG("web: WebSocket from {} refused: origin {} is not allowed", peer, text::Quote(origin));
    co_await Fail(stream, http::status::forbidden, req.version());
    co_return;
  }
  beast::get_lowest_layer(stream).expires_never();  // the WebSocket keeps its own time-outs
  beast::websocket::stream<Stream> ws(std::move(stream));
  WebSocketStream::Configure(ws);
  auto [ec] = co_await ws.async_accept(req, nothrow);
  if (ec) co_return;
  std::shared_ptr<WebSocketStream> session;
  if constexpr (std::is_same_v<Stream, TlsStream>) {
    session = std::make_shared<WebSocketStream>(std::move(ws), std::move(ctx));
  } else {
    session = std::make_shared<WebSocketStream>(std::move(ws));
  }
  if (options.refuse) {
    if (std::optional<std::string> refusal = options.refuse(session->PeerIp())) {
      std::vector<asio::const_buffer> out = {asio::buffer(*refusal)};
      co_await WriteAll(*session, std::move(out));
      session->ShutdownSend();
      co_return;
    }
  }
  // A player from here on, who holds a lease like any other.
  place.Release();
  options.on_session(std::move(session));
}

Listener::Listener(std::vector<asio::io_context*> contexts, ListenerOptions options) {
  auto turn = std::make_shared<size_t>(0);  // only on the accepting context
  auto next = [contexts, turn]() -> asio::io_context& {
    return *contexts[(*turn)++ % contexts.size()];
  };
  state_ = std::make_shared<State>(*contexts.front(), std::move(next), std::move(options));
}

Listener::Listener(ListenerOptions options)
    : state_(std::make_shared<State>(
          runtime::NextLoop().Context(),
          []() -> asio::io_context& { return runtime::NextLoop().Context(); },
          std::move(options))) {}

Listener::~Listener() { Stop(); }

bool Listener::Open(std::string_view host, std::string_view port) {
  tcp::resolver resolver(state_->acceptor.get_executor());
  beast::error_code ec;
  auto results = resolver.resolve(host, port, tcp::resolver::passive, ec);
  const std::string address = host.find(':') != std::string_view::npos
                                  ? fmt::format("[{}]:{}", host, port)
                                  : fmt::format("{}:{}", host, port);
  if (ec || results.empty()) {
    // Host and port come from the configuration file: quoted when unsafe, so that a
    // line feed or an escape byte in them never reaches the operator's terminal.
    VLOG("Web listener cannot resolve {}: {}", text::QuoteIfUnsafe(address),
         ec ? ec.message() : "no address");
    return false;
  }
  const tcp::endpoint endpoint = results.begin()->endpoint();
  tcp::acceptor& acceptor = state_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    VLOG("Web listener cannot listen on {}: {}", text::QuoteIfUnsafe(address), ec.message());
    beast::error_code ignored;
    acceptor.close(ignored);
    return false;
  }
  port_ = acceptor.local_endpoint(ec).port();
  std::vector<std::string> errors;
  state_->origins.emplace(host, port_, state_->options.origins, &errors);
  for (const std::string& e : errors) VLOG("Web listener ignores the origin {}", e);
  state_->max_connections = state_->options.max_connections;
  if (state_->max_connections == 0) {
    rlimit limit{};
    const uint64_t descriptors = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
    state_->max_connections = HttpShare(descriptors, config::Server.MaxPlayers);
  }
  VLOG("Accepting web connections on: {}{}", EndpointText(acceptor.local_endpoint(ec)),
       state_->options.tls ? " (https)" : "");
  asio::co_spawn(acceptor.get_executor(), State::AcceptLoop(state_), TaskDone);
  return true;
}

void Listener::Stop() {
  // The acceptor belongs to its context; close it there.
  asio::post(state_->acceptor.get_executor(), [state = state_] {
    beast::error_code ignored;
    state->acceptor.close(ignored);
  });
}

std::unique_ptr<Listener> StartConfigured(ListenerOptions options) {
  const std::string& port = config::Server.WebPort;
  if (port.empty()) return nullptr;
  options.origins = config::Server.WebOrigins;
  options.tls = config::Server.WebTLS;
  auto listener = std::make_unique<Listener>(std::move(options));
  if (!listener->Open(config::Server.WebHost, port)) return nullptr;
  return listener;
}

std::string AddressText(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  }
  return address.to_string();
}

std::string EndpointText(const tcp::endpoint& endpoint) {
  const std::string address = AddressText(endpoint.address());
  if (address.find(':') != std::string::npos)
    return fmt::format("[{}]:{}", address, endpoint.port());
  return fmt::format("{}:{}", address, endpoint.port());
}

}  // namespace veskar::web
