#include "comms/listener.h"

#include <chrono>
#include <string>
#include <string_view>
#include <tuple>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "runtime/asio.h"

#include "comms/client.h"
#include "config/config.h"
#include "log/log.h"
#include "runtime/accept_backoff.h"
#include "runtime/runtime.h"
#include "text/text.h"
#include "web/counters.h"

namespace veskar::comms {
namespace {

using asio::ip::tcp;

constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

}  // namespace

std::string JoinHostPort(std::string_view host, std::string_view port) {
  if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

void Listen(std::string_view host, std::string_view port) {
  Listener listener;
  if (!listener.Open(host, port)) return;
  listener.Run();
}

Listener::Listener(TimeSource now) : now_(std::move(now)), acceptor_(io_), tls_acceptor_(io_) {}

Listener::~Listener() = default;

bool Listener::Open(std::string_view host, std::string_view port) {
  port_ = OpenOn(acceptor_, host, port, "connections");
  if (port_ == 0) return false;
  {
    std::lock_guard lock(quota_mu_);
    quota_.emplace(now_);
  }
  seq_ = 0;
  return true;
}

bool Listener::OpenTls(std::string_view host, std::string_view port) {
  tls_port_ = OpenOn(tls_acceptor_, host, port, "TLS connections");
  return tls_port_ != 0;
}

uint16_t Listener::OpenOn(tcp::acceptor& acceptor, std::string_view host, std::string_view port,
                          std::string_view what) {
  const std::string address = JoinHostPort(host, port);
  // A number too large for the resolver to read as one would pass for a service name
  // ("Service not found"), so the range is checked first.
  boost::system::error_code ec = config::PortError(port);
  tcp::resolver resolver(io_);
  tcp::resolver::results_type results;
  if (!ec) results = resolver.resolve(host, port, tcp::resolver::passive, ec);
  if (!ec && results.empty()) ec = asio::error::host_not_found;
  if (ec) {
    // Host and port come from the configuration file: quoted when unsafe, so that a
    // line feed or an escape byte in them never reaches the operator's terminal.
    VLOG("Error resolving local address: {}",
         fmt::format("{}: {}", text::QuoteIfUnsafe(address), ec.message()));
    return 0;
  }
  // A name with both kinds of address listens on IPv4, as "localhost" users expect.
  tcp::endpoint endpoint = results.begin()->endpoint();
  for (const auto& entry : results) {
    if (entry.endpoint().address().is_v4()) {
      endpoint = entry.endpoint();
      break;
    }
  }
  // No host means every address of both families: one IPv6 socket that takes IPv4
  // peers too, or every IPv4 address where that cannot be had.
  bool bound_ok = false;
  if (host.empty()) {
    for (const auto& entry : results) {
      if (entry.endpoint().address().is_v6() && Bind(acceptor, entry.endpoint(), true, &ec)) {
        bound_ok = true;
        break;
      }
    }
  }
  if (!bound_ok && !Bind(acceptor, endpoint, false, &ec)) {
    VLOG("Error setting up listener: {}",
         fmt::format("listen tcp {}: {}", text::QuoteIfUnsafe(address), ec.message()));
    return 0;
  }
  const tcp::endpoint bound = acceptor.local_endpoint(ec);
  if (ec) {
    VLOG("Error setting up listener: {}",
         fmt::format("listen tcp {}: {}", text::QuoteIfUnsafe(address), ec.message()));
    boost::system::error_code ignored;
    acceptor.close(ignored);
    return 0;
  }
  // Every address is written as no host at all, whichever family is listening.
  VLOG("Accepting {} on: {}", what,
       host.empty() ? JoinHostPort("", std::to_string(bound.port())) : EndpointString(bound));
  return bound.port();
}

bool Listener::Bind(tcp::acceptor& acceptor, const tcp::endpoint& endpoint, bool dual_stack,
                    boost::system::error_code* ec) {
  acceptor.open(endpoint.protocol(), *ec);
  if (!*ec && dual_stack) acceptor.set_option(asio::ip::v6_only(false), *ec);
  if (!*ec) acceptor.set_option(tcp::acceptor::reuse_address(true), *ec);
  if (!*ec) acceptor.bind(endpoint, *ec);
  if (!*ec) acceptor.listen(asio::socket_base::max_listen_connections, *ec);
  if (!*ec) return true;
  boost::system::error_code ignored;
  acceptor.close(ignored);
  return false;
}

void Listener::Run() {
  auto done = [](std::exception_ptr fault) {
    if (fault) std::rethrow_exception(fault);
  };
  asio::co_spawn(io_, AcceptLoop(acceptor_, false), done);
  if (tls_acceptor_.is_open()) asio::co_spawn(io_, AcceptLoop(tls_acceptor_, true), done);
  io_.run();
  io_.restart();
  stopping_ = false;
}

void Listener::Stop() {
  asio::post(io_, [this] {
    stopping_ = true;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    tls_acceptor_.close(ignored);
  });
}

asio::awaitable<void> Listener::AcceptLoop(tcp::acceptor& acceptor, bool tls) {
  asio::steady_timer pause(io_);
  // A lasting failure (out of descriptors, say) pauses the accepts and is logged once.
  runtime::AcceptBackoff backoff(
      tls ? "Error accepting TLS connection: " : "Error accepting connection: ",
      [](std::string_view line) { VLOG("{}", line); });
  for (;;) {
    // Each connection lives on one loop, the loops taken in turn.
    runtime::Loop& loop = runtime::NextLoop();
    tcp::socket socket(loop.Context());
    boost::system::error_code ec = accept_fault_ ? accept_fault_() : boost::system::error_code();
    if (!ec) std::tie(ec) = co_await acceptor.async_accept(socket, nothrow);
    if (stopping_) co_return;
    if (ec) {
      pause.expires_after(backoff.Failed(ec));
      co_await pause.async_wait(nothrow);
      if (stopping_) co_return;
      continue;
    }
    backoff.Accepted();
    boost::system::error_code peer_ec;
    const tcp::endpoint peer = socket.remote_endpoint(peer_ec);
    if (!peer_ec && OverQuota(AddressString(peer.address()))) {
      Refuse(socket);
      continue;
    }
    if (tls) {
      StartTls(loop, std::move(socket), NextSeq());
    } else {
      Client::Start(loop, NewTcpTransport(std::move(socket)), NextSeq());
    }
  }
}

bool Listener::OverQuota(const std::string& ip) {
  std::lock_guard lock(quota_mu_);
  return quota_ && quota_->Enabled() && quota_->Exceeded(ip);
}

void Listener::Refuse(tcp::socket& socket) {
  web::counters::Add(web::counters::refused_quota);
  boost::system::error_code ec;  // The peer is dropped whatever happens.
  socket.shutdown(tcp::socket::shutdown_receive, ec);
  asio::write(socket, asio::buffer(kTooManyConnections), ec);
  socket.set_option(tcp::socket::keep_alive(false), ec);
  socket.set_option(asio::socket_base::linger(true, 0), ec);
  socket.shutdown(tcp::socket::shutdown_send, ec);
  socket.close(ec);
}

}  // namespace veskar::comms
