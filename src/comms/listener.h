// The listener: accepts TCP connections on one address, refuses peers that connect
// too often (Quota), and starts a Client for every other connection, numbering them
// from 0.
//
// Thread safety: Open and Run are called by one thread, the one that runs the
// listener; Port may be read once Open has returned; Stop, OverQuota and NextSeq may
// be called from any thread. Accepted connections run on the loops (runtime::Loops), each on one,
// so the pool (runtime::StartPool) must be running for them to make progress.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "runtime/asio.h"

#include "comms/quota.h"

namespace veskar::comms {

// Runs the listener on the calling thread for the life of the process: host and
// port as in Server.Host and Server.Port. Returns only when the listener cannot be
// set up (after logging why).
void Listen(std::string_view host, std::string_view port);

// The line a peer over its quota gets before it is dropped: red text, then the
// reset.
inline constexpr std::string_view kTooManyConnections =
    "\x1b[31m\nToo many repeat connections. Please try again later.\n\n\x1b[0m";

class Listener {
 public:
  // now is the quota's clock.
  explicit Listener(TimeSource now = SystemNow);
  ~Listener();

  // Resolves host:port, binds and listens, and makes the quota from the Quota
  // settings. Logs "Accepting connections on: ADDRESS" and returns true, or logs why
  // it failed and returns false.
  bool Open(std::string_view host, std::string_view port);

  // After Open: listens on host:port for telnet over TLS as well, with the same
  // quota and connection numbers; each peer's handshake runs on its connection's
  // loop. Logs "Accepting TLS connections on: ADDRESS" and returns true, or logs
  // why it failed and returns false (the plain port is not affected).
  bool OpenTls(std::string_view host, std::string_view port);

  // The port bound by Open (useful with port 0).
  uint16_t Port() const noexcept { return port_; }
  // The port bound by OpenTls, or 0.
  uint16_t TlsPort() const noexcept { return tls_port_; }

  // Accepts connections until Stop is called, on the calling thread.
  void Run();

  // Makes Run return once the accept loop has ended; connections already admitted
  // carry on. Safe from any thread.
  void Stop();

  // Records a connection attempt from ip with the listener's quota, made by Open.
  // Returns true when the address is over its quota and must be refused. Other
  // listeners (the web port) ask here too, so one quota counts every port.
  bool OverQuota(const std::string& ip);

  // The number of the next admitted connection, counted from 0 by Open; shared with
  // the other listeners so that every connection has a number of its own.
  uint64_t NextSeq() noexcept { return seq_.fetch_add(1, std::memory_order_relaxed); }

  // For tests: fault is asked before each accept, and an error it returns is taken
  // for that accept's failure (no connection is taken from the queue). Call before
  // Run.
  void SetAcceptFaultForTesting(std::function<boost::system::error_code()> fault) {
    accept_fault_ = std::move(fault);
  }

 private:
  // Opens the acceptor on endpoint, bound and listening; with dual_stack an IPv6
  // socket takes IPv4 peers too. Returns false with *ec, the acceptor closed, on failure.
  bool Bind(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp::endpoint& endpoint,
            bool dual_stack, boost::system::error_code* ec);
  // Resolves and binds host:port on acceptor; what the log says is as in Open.
  // Returns the bound port, or 0 after logging why it failed.
  uint16_t OpenOn(asio::ip::tcp::acceptor& acceptor, std::string_view host, std::string_view port,
                  std::string_view what);
  // Accepts on acceptor for ever, asking the quota about each peer; tls: hand each
  // to its TLS handshake first.
  asio::awaitable<void> AcceptLoop(asio::ip::tcp::acceptor& acceptor, bool tls);
  // Tells a refused peer why, in one red line, and drops the connection at once.
  static void Refuse(asio::ip::tcp::socket& socket);

  TimeSource now_;
  asio::io_context io_;  // the listener's own: only the acceptor runs on it
  asio::ip::tcp::acceptor acceptor_;
  asio::ip::tcp::acceptor tls_acceptor_;  // open only after OpenTls
  std::mutex quota_mu_;                   // the quota itself is single-threaded
  std::optional<Quota> quota_;            // Guarded by quota_mu_.
  uint16_t port_ = 0;
  uint16_t tls_port_ = 0;
  std::atomic<uint64_t> seq_{0};  // the number of the next admitted connection
  bool stopping_ = false;         // Stop was called; touched only on io_
  std::function<boost::system::error_code()> accept_fault_;  // tests only
};

// The joined form of a listening address: host:port, with an IPv6 literal host in
// square brackets.
std::string JoinHostPort(std::string_view host, std::string_view port);

}  // namespace veskar::comms
