#include "web/listener.h"

#include <algorithm>
#include <array>
#include <exception>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "config/config.h"
#include "log/log.h"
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
template <class Body>
asio::awaitable<bool> Send(beast::tcp_stream& stream, http::response<Body>& res, bool head) {
  stream.expires_after(Listener::kRequestTimeout);
  beast::error_code ec;
  if (head) {
    http::response_serializer<Body> sr{res};
    std::tie(ec, std::ignore) = co_await http::async_write_header(stream, sr, nothrow);
  } else {
    std::tie(ec, std::ignore) = co_await http::async_write(stream, res, nothrow);
  }
  co_return !ec && res.keep_alive();
}

// Sends a plain-text error and ends the connection. What the peer is still sending
// is read and dropped for a moment first: closing a socket with unread input resets
// the connection, and the peer could lose the response before reading it.
asio::awaitable<void> Fail(beast::tcp_stream& stream, http::status status, unsigned version) {
  auto res = TextResponse(status, version, false);
  co_await Send(stream, res, false);
  beast::error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  std::array<char, 4096> sink;
  stream.expires_after(std::chrono::seconds(1));
  for (size_t total = 0; !ec && total < 64 * 1024;) {
    size_t n;
    std::tie(ec, n) = co_await stream.async_read_some(asio::buffer(sink), nothrow);
    total += n;
  }
}

}  // namespace

struct Listener::State {
  State(std::vector<asio::io_context*> c, ListenerOptions o)
      : contexts(std::move(c)), options(std::move(o)), acceptor(*contexts.front()) {}

  const History& history() const { return options.history ? *options.history : StatusHistory(); }

  // Accepts for ever, handing each connection to the next context in turn.
  static asio::awaitable<void> AcceptLoop(std::shared_ptr<State> self);
  // Serves the requests of one connection, on its own context.
  static asio::awaitable<void> Serve(std::shared_ptr<State> self, tcp::socket socket);
  // Answers one request that is not an upgrade. Returns false when the connection
  // must end.
  asio::awaitable<bool> Answer(beast::tcp_stream& stream,
                               const http::request<http::empty_body>& req);
  // Turns the connection into a player's WebSocket, or refuses it.
  asio::awaitable<void> Upgrade(beast::tcp_stream stream, http::request<http::empty_body> req,
                                std::string peer);

  const std::vector<asio::io_context*> contexts;
  const ListenerOptions options;
  tcp::acceptor acceptor;               // touched only on contexts[0]
  size_t next = 0;                      // the context of the next connection; only on contexts[0]
  std::optional<OriginPolicy> origins;  // set by Open before the first accept
};

asio::awaitable<void> Listener::State::AcceptLoop(std::shared_ptr<State> self) {
  asio::steady_timer pause(self->acceptor.get_executor());
  for (;;) {
    asio::io_context& target = *self->contexts[self->next++ % self->contexts.size()];
    auto [ec, socket] = co_await self->acceptor.async_accept(target, nothrow);
    if (!self->acceptor.is_open() || ec == asio::error::operation_aborted) co_return;
    if (ec) {
      // Out of descriptors, say: wait a little rather than spin on the error.
      VLOG("web accept failed: {}", ec.message());
      pause.expires_after(std::chrono::milliseconds(100));
      co_await pause.async_wait(nothrow);
      continue;
    }
    asio::co_spawn(target, Serve(self, std::move(socket)), TaskDone);
  }
}

asio::awaitable<void> Listener::State::Serve(std::shared_ptr<State> self, tcp::socket socket) {
  std::string peer;  // for log lines
  beast::error_code ec;
  if (auto ep = socket.remote_endpoint(ec); !ec) peer = EndpointText(ep);
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer(2 * kMaxHead);
  for (;;) {
    http::request_parser<http::empty_body> parser;
    parser.header_limit(kMaxHead);
    stream.expires_after(kRequestTimeout);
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
      co_await self->Upgrade(std::move(stream), std::move(req), std::move(peer));
      co_return;
    }
    if (!co_await self->Answer(stream, req)) {
      stream.socket().shutdown(tcp::socket::shutdown_send, ec);
      co_return;
    }
  }
}

asio::awaitable<bool> Listener::State::Answer(beast::tcp_stream& stream,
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
    co_return co_await Send(stream, res, false);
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

asio::awaitable<void> Listener::State::Upgrade(beast::tcp_stream stream,
                                               http::request<http::empty_body> req,
                                               std::string peer) {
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
  stream.expires_never();  // the WebSocket keeps its own time-outs
  WebSocketStream::Socket ws(std::move(stream));
  WebSocketStream::Configure(ws);
  auto [ec] = co_await ws.async_accept(req, nothrow);
  if (ec) co_return;
  auto session = std::make_shared<WebSocketStream>(std::move(ws));
  if (options.refuse) {
    if (std::optional<std::string> refusal = options.refuse(session->PeerIp())) {
      std::vector<asio::const_buffer> out = {asio::buffer(*refusal)};
      co_await WriteAll(*session, std::move(out));
      session->ShutdownSend();
      co_return;
    }
  }
  options.on_session(std::move(session));
}

Listener::Listener(std::vector<asio::io_context*> contexts, ListenerOptions options)
    : state_(std::make_shared<State>(std::move(contexts), std::move(options))) {}

Listener::~Listener() { Stop(); }

bool Listener::Open(std::string_view host, std::string_view port) {
  tcp::resolver resolver(*state_->contexts.front());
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
  VLOG("Accepting web connections on: {}", EndpointText(acceptor.local_endpoint(ec)));
  asio::co_spawn(acceptor.get_executor(), State::AcceptLoop(state_), TaskDone);
  return true;
}

void Listener::Stop() {
  // The acceptor belongs to the first context; close it there.
  asio::post(*state_->contexts.front(), [state = state_] {
    beast::error_code ignored;
    state->acceptor.close(ignored);
  });
}

std::unique_ptr<Listener> StartConfigured(std::vector<asio::io_context*> contexts,
                                          ListenerOptions options) {
  const std::string& port = config::Server.WebPort;
  if (port.empty()) return nullptr;
  options.origins = config::Server.WebOrigins;
  auto listener = std::make_unique<Listener>(std::move(contexts), std::move(options));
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
