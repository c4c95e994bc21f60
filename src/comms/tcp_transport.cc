// The TCP transport of player connections.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "runtime/asio.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "comms/client.h"
#include "comms/transport.h"
#include "web/counters.h"

namespace veskar::comms {
namespace {

using asio::ip::tcp;

constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

class TcpTransport final : public Transport {
 public:
  explicit TcpTransport(tcp::socket socket)
      : socket_(std::move(socket)), fd_(socket_.native_handle()) {
    error_code ec;  // Option errors are ignored.
    if (auto ep = socket_.remote_endpoint(ec); !ec) peer_ = EndpointString(ep);
    if (auto ep = socket_.local_endpoint(ec); !ec) local_ = EndpointString(ep);
    socket_.set_option(tcp::socket::keep_alive(true), ec);
    // Linger stays off: closing must never block the loop, and what is written is
    // still sent in the background.
    socket_.set_option(tcp::no_delay(false), ec);
    socket_.set_option(asio::socket_base::send_buffer_size(1920), ec);
    socket_.set_option(asio::socket_base::receive_buffer_size(512), ec);
    // Synchronous calls return would_block instead of waiting; the asynchronous
    // ones are not affected.
    socket_.non_blocking(true, ec);
    web::counters::Add(web::counters::telnet_connections, int64_t{1});
  }
  ~TcpTransport() override { web::counters::Add(web::counters::telnet_connections, int64_t{-1}); }

  std::string PeerAddress() const override { return peer_; }
  std::string LocalAddress() const override { return local_; }

  asio::awaitable<std::tuple<error_code, size_t>> ReadSome(asio::mutable_buffer buf) override {
    co_return co_await socket_.async_read_some(buf, nothrow);
  }

  // A plain non-blocking send on the descriptor, which touches none of the socket
  // object's state, so that another loop's thread may write while this loop reads.
  size_t WriteNow(std::span<const asio::const_buffer> bufs, error_code* ec) override {
    std::array<iovec, 64> iov;
    const size_t count = std::min(bufs.size(), iov.size());  // the rest is a short write
    for (size_t i = 0; i < count; ++i) {
      iov[i].iov_base = const_cast<void*>(bufs[i].data());
      iov[i].iov_len = bufs[i].size();
    }
    msghdr msg{};
    msg.msg_iov = iov.data();
    msg.msg_iovlen = count;
    for (;;) {
      const ssize_t n = ::sendmsg(fd_, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        *ec = error_code(errno, boost::system::system_category());
      }
      return 0;
    }
  }

  bool WritesFromAnyThread() const override { return true; }

  // Switching Nagle's algorithm off sends what it holds; it is switched on again at
  // once, so only this data skips the wait.
  bool Pushes() const override { return true; }
  void PushNow() override {
    int on = 1;
    int off = 0;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off);
  }

  void AsyncWrite(std::vector<asio::const_buffer> bufs,
                  std::function<void(error_code, size_t)> done) override {
    asio::async_write(socket_, std::move(bufs), std::move(done));
  }

  void Cancel() override {
    error_code ignored;
    socket_.cancel(ignored);
  }

  void DiscardInput() override {
    std::array<char, 512> sink;
    error_code ec;
    for (int i = 0; i < 64; ++i) {  // bounded: a peer sending fast cannot hold us here
      if (socket_.read_some(asio::buffer(sink), ec) == 0 || ec) break;
    }
    sink.fill(0);
  }

  void ShutdownSend() override {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
  }

  error_code Close() override {
    error_code ec;
    socket_.close(ec);
    return ec;
  }

 private:
  tcp::socket socket_;
  const int fd_;       // socket_'s descriptor, open until Close
  std::string peer_;   // the peer's address, ip:port
  std::string local_;  // our address, ip:port
};

}  // namespace

std::unique_ptr<Transport> NewTcpTransport(tcp::socket socket) {
  return std::make_unique<TcpTransport>(std::move(socket));
}

}  // namespace veskar::comms
