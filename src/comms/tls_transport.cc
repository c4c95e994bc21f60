// The TLS transport of player connections on the TLS telnet port: the same bytes as
// the TCP transport, inside a TLS stream, and the handshake that comes first.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "runtime/asio.h"

#include <array>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "comms/client.h"
#include "comms/transport.h"
#include "config/config.h"
#include "log/log.h"
#include "runtime/tls.h"

namespace veskar::comms {
namespace {

using asio::ip::tcp;
using TlsStream = asio::ssl::stream<tcp::socket>;

constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

// The handshakes under way per peer address, across the loops.
struct Pending {
  std::mutex mu;
  std::unordered_map<std::string, int> by_address;  // Guarded by mu.
};

Pending& ThePending() {
  static auto* pending = new Pending();  // never destroyed
  return *pending;
}

// Counts a handshake of address; false (nothing counted) when it has its fill.
bool TakeHandshake(const std::string& address) {
  Pending& p = ThePending();
  std::lock_guard lock(p.mu);
  int& n = p.by_address[address];
  if (n >= kMaxHandshakesPerAddress) return false;
  ++n;
  return true;
}

void ReleaseHandshake(const std::string& address) {
  Pending& p = ThePending();
  std::lock_guard lock(p.mu);
  auto it = p.by_address.find(address);
  if (it != p.by_address.end() && --it->second <= 0) p.by_address.erase(it);
}

class TlsTransport final : public Transport {
 public:
  // stream has finished its handshake; ctx is the context it was made with, kept
  // alive for the connection's life whatever the current one becomes.
  TlsTransport(std::unique_ptr<TlsStream> stream, std::shared_ptr<asio::ssl::context> ctx,
               std::string peer, std::string local)
      : ctx_(std::move(ctx)),
        stream_(std::move(stream)),
        peer_(std::move(peer)),
        local_(std::move(local)) {}

  std::string PeerAddress() const override { return peer_; }
  std::string LocalAddress() const override { return local_; }

  asio::awaitable<std::tuple<error_code, size_t>> ReadSome(asio::mutable_buffer buf) override {
    auto [ec, n] = co_await stream_->async_read_some(buf, nothrow);
    // A peer that closes without TLS's closing alert has still ended the stream.
    if (ec == asio::ssl::error::stream_truncated) ec = asio::error::eof;
    co_return std::make_tuple(ec, n);
  }

  // The TLS layer cannot take bytes without perhaps waiting, so nothing goes at once:
  // everything goes by AsyncWrite, on the transport's loop.
  size_t WriteNow(std::span<const asio::const_buffer>, error_code*) override { return 0; }

  void AsyncWrite(std::vector<asio::const_buffer> bufs,
                  std::function<void(error_code, size_t)> done) override {
    asio::async_write(*stream_, std::move(bufs), std::move(done));
  }

  void Cancel() override {
    error_code ignored;
    stream_->lowest_layer().cancel(ignored);
  }

  // What is still unread is encrypted: it is dropped with the socket's own bytes.
  void DiscardInput() override {
    std::array<char, 512> sink;
    error_code ec;
    tcp::socket& s = stream_->next_layer();
    s.non_blocking(true, ec);
    for (int i = 0; i < 64; ++i) {  // bounded: a peer sending fast cannot hold us here
      if (s.read_some(asio::buffer(sink), ec) == 0 || ec) break;
    }
    sink.fill(0);
  }

  void ShutdownSend() override {
    error_code ignored;
    stream_->next_layer().shutdown(tcp::socket::shutdown_send, ignored);
  }

  error_code Close() override {
    error_code ec;
    stream_->next_layer().close(ec);
    return ec;
  }

 private:
  const std::shared_ptr<asio::ssl::context> ctx_;  // outlives stream_
  std::unique_ptr<TlsStream> stream_;
  const std::string peer_;
  const std::string local_;
};

// The handshake, on the connection's own loop, then the client. A peer that does not
// finish it within kHandshakeTimeout, or fails it, is closed; it never had a client,
// a lease or a front end.
asio::awaitable<void> Handshake(runtime::Loop* loop, std::shared_ptr<asio::ssl::context> ctx,
                                tcp::socket socket, uint64_t seq, std::string address) {
  // The count is given back however the coroutine ends, and before a failed
  // handshake's socket is closed: a peer that reconnects the moment it sees the close
  // must find its place free.
  struct Counted {
    ~Counted() { Release(); }
    void Release() {
      if (std::exchange(held, false)) ReleaseHandshake(address);
    }
    const std::string address;
    bool held = true;
  } counted{std::move(address)};
  error_code ec;
  std::string peer, local;
  if (auto ep = socket.remote_endpoint(ec); !ec) peer = EndpointString(ep);
  if (auto ep = socket.local_endpoint(ec); !ec) local = EndpointString(ep);
  socket.set_option(tcp::socket::keep_alive(true), ec);
  socket.set_option(tcp::no_delay(false), ec);
  socket.set_option(asio::socket_base::send_buffer_size(1920), ec);
  socket.set_option(asio::socket_base::receive_buffer_size(512), ec);
  auto stream = std::make_unique<TlsStream>(std::move(socket), *ctx);

  // The timer may fire after the handshake has ended (a cancel that comes too late
  // still runs the handler with success), so it checks the flag first.
  auto finished = std::make_shared<bool>(false);
  asio::steady_timer deadline(loop->Context());
  deadline.expires_after(kHandshakeTimeout);
  TlsStream* raw = stream.get();
  deadline.async_wait([finished, raw](const error_code& e) {
    if (e || *finished) return;
    error_code ignored;
    raw->lowest_layer().cancel(ignored);
  });
  auto [hs_ec] = co_await stream->async_handshake(asio::ssl::stream_base::server, nothrow);
  *finished = true;
  deadline.cancel();
  if (hs_ec) {
    if (config::Server.LogClient) {
      VCONN(log::NewConn(seq), "TLS handshake failed from {}: {}", peer, hs_ec.message());
    }
    counted.Release();
    error_code ignored;
    stream->next_layer().set_option(asio::socket_base::linger(true, 0), ignored);
    stream->next_layer().close(ignored);
    co_return;
  }
  Client::Start(*loop,
                std::make_unique<TlsTransport>(std::move(stream), std::move(ctx), std::move(peer),
                                               std::move(local)),
                seq);
}

}  // namespace

int HandshakesUnderWay() {
  Pending& p = ThePending();
  std::lock_guard lock(p.mu);
  int n = 0;
  for (const auto& [address, count] : p.by_address) n += count;
  return n;
}

void StartTls(runtime::Loop& loop, tcp::socket socket, uint64_t seq) {
  std::shared_ptr<asio::ssl::context> ctx = runtime::CurrentTls();
  error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  std::string address = ec ? std::string() : AddressString(peer.address());
  if (!ctx || !TakeHandshake(address)) {
    error_code ignored;
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
    return;
  }
  asio::co_spawn(loop.Context(),
                 Handshake(&loop, std::move(ctx), std::move(socket), seq, std::move(address)),
                 [](std::exception_ptr fault) {
                   if (fault) std::rethrow_exception(fault);
                 });
}

}  // namespace veskar::comms
