// ByteStream: what a connection's reader and writer need of their transport, so that
// one client implementation serves a TCP socket and a WebSocket alike.
//
// Thread safety: none of its own. A stream belongs to one io_context (GetExecutor)
// and is used only from the thread that runs it. At most one ReadSome and one Write
// may be outstanding at a time, and they may overlap each other.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <tuple>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>

namespace veskar::web {

class ByteStream {
 public:
  using ErrorCode = boost::system::error_code;

  virtual ~ByteStream() = default;

  // The executor of the io_context the stream belongs to.
  virtual boost::asio::any_io_executor GetExecutor() = 0;

  // Reads at least one byte into buffer (nothing when it is empty). Returns the
  // error (boost::asio::error::eof once the peer has ended its side) and the number
  // of bytes stored, which may be non-zero even with an error.
  virtual boost::asio::awaitable<std::tuple<ErrorCode, size_t>> ReadSome(
      boost::asio::mutable_buffer buffer) = 0;

  // Writes all of buffers, in order, as one piece of output. Returns the error and
  // the number of bytes written.
  virtual boost::asio::awaitable<std::tuple<ErrorCode, size_t>> Write(
      std::span<const boost::asio::const_buffer> buffers) = 0;

  // Tells the peer that no more output follows; call it once the last Write has
  // completed. Does not wait for the peer to answer: whatever the peer does, the
  // connection ends by itself soon after, and the caller may let go of the stream.
  virtual void ShutdownSend() = 0;

  // Ends the connection without waiting for anything; outstanding operations end
  // with an error. After ShutdownSend it leaves the closing under way to finish (or
  // time out) by itself. Safe to call more than once.
  virtual void Close() = 0;

  // The peer's address, ip:port (an IPv6 address in square brackets).
  virtual const std::string& Peer() const = 0;
  // The peer's address without the port, for quotas.
  virtual const std::string& PeerIp() const = 0;
};

}  // namespace veskar::web
