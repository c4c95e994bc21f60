// ByteStream: the byte stream under a player's connection, as the connection's
// reader and writer use it, so that one client serves a TCP socket and a WebSocket
// alike. The operations and their contracts are those the client needs of a TCP
// socket: read some, write at once or in the background, cancel, drop unread input,
// half-close, close.
//
// Thread safety: none. A stream belongs to one io_context and is touched only on the
// thread that runs it. At most one ReadSome and one AsyncWrite are outstanding at a
// time; they may overlap.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

namespace veskar::web {

class ByteStream {
 public:
  using ErrorCode = boost::system::error_code;

  virtual ~ByteStream() = default;

  // The peer's address and our own, ip:port, for log lines.
  virtual std::string PeerAddress() const = 0;
  virtual std::string LocalAddress() const = 0;

  // Reads at least one byte into buf. Completes with the count, or with the error:
  // boost::asio::error::eof at the end of the stream, operation_aborted after Cancel.
  virtual boost::asio::awaitable<std::tuple<ErrorCode, size_t>> ReadSome(
      boost::asio::mutable_buffer buf) = 0;

  // Writes what the stream takes at once of bufs, in order, without waiting.
  // Returns the bytes written; *ec is set only on a real error.
  virtual size_t WriteNow(std::span<const boost::asio::const_buffer> bufs, ErrorCode* ec) = 0;

  // Writes all of bufs, waiting as needed, then calls done with the error (if any)
  // and the bytes written. The buffers' storage must live until done is called.
  virtual void AsyncWrite(std::vector<boost::asio::const_buffer> bufs,
                          std::function<void(ErrorCode, size_t)> done) = 0;

  // Makes the pending ReadSome and AsyncWrite complete at once with
  // operation_aborted.
  virtual void Cancel() = 0;

  // Drops input already received and not read, without waiting.
  virtual void DiscardInput() = 0;

  // Ends our direction of the stream once what is written has gone: the peer reads
  // the end of the stream. Call it once no AsyncWrite is outstanding.
  virtual void ShutdownSend() = 0;

  // Closes the stream at once, never waiting for the peer; what is already written
  // is still delivered in the background. Returns the error of closing, if any.
  virtual ErrorCode Close() = 0;
};

// AsyncWrite as a coroutine: writes all of bufs and returns the error and the bytes
// written.
inline boost::asio::awaitable<std::tuple<ByteStream::ErrorCode, size_t>> WriteAll(
    ByteStream& stream, std::vector<boost::asio::const_buffer> bufs) {
  struct Result {
    explicit Result(boost::asio::any_io_executor ex) : done(std::move(ex)) {}
    boost::asio::steady_timer done;  // cancelled once the write has completed
    bool finished = false;
    ByteStream::ErrorCode ec;
    size_t n = 0;
  };
  auto result = std::make_shared<Result>(co_await boost::asio::this_coro::executor);
  result->done.expires_at(boost::asio::steady_timer::time_point::max());
  stream.AsyncWrite(std::move(bufs), [result](ByteStream::ErrorCode ec, size_t n) {
    result->finished = true;
    result->ec = ec;
    result->n = n;
    result->done.cancel();
  });
  while (!result->finished) {
    co_await result->done.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  }
  co_return std::tuple(result->ec, result->n);
}

}  // namespace veskar::web
