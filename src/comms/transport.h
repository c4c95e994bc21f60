// Transport: the byte stream under a client. The client's line and output logic
// (lease, quota, idle and write deadlines, input filter, line limit, output queue,
// folding, front end) is written against this interface only, so another kind of
// stream (a WebSocket carrying the same bytes) plugs in without touching it.
//
// Thread safety: a transport belongs to the loop its client runs on and is touched
// only on that loop's thread, except WriteNow on a transport whose
// WritesFromAnyThread is true: that may be called from any thread, one call at a
// time (the client's write lock), until Close.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "runtime/asio.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace veskar::runtime {
class Loop;
}  // namespace veskar::runtime

namespace veskar::comms {

using boost::system::error_code;

class Transport {
 public:
  virtual ~Transport() = default;

  // The peer's address and our own, ip:port, for log lines; empty when unknown.
  virtual std::string PeerAddress() const = 0;
  virtual std::string LocalAddress() const = 0;

  // Reads at least one byte into buf. Completes with the count, or with the error:
  // asio::error::eof at the end of the stream, operation_aborted after Cancel.
  virtual asio::awaitable<std::tuple<error_code, size_t>> ReadSome(asio::mutable_buffer buf) = 0;

  // Writes what the stream takes at once of bufs, in order, without waiting.
  // Returns the bytes written; *ec is set only on a real error (a full stream is not
  // one: it writes less).
  virtual size_t WriteNow(std::span<const asio::const_buffer> bufs, error_code* ec) = 0;
  // Whether WriteNow may be called off the transport's loop.
  virtual bool WritesFromAnyThread() const { return false; }

  // Writes all of bufs, waiting as needed, then calls done with the error (if any)
  // and the bytes written. The buffers' storage must live until done is called.
  virtual void AsyncWrite(std::vector<asio::const_buffer> bufs,
                          std::function<void(error_code, size_t)> done) = 0;

  // Whether PushNow works here. A reader sends a line's output in two parts only on
  // a transport that pushes.
  virtual bool Pushes() const { return false; }
  // Sends at once what the stream has taken and not yet sent, even when Nagle's
  // algorithm would hold it until the peer acknowledges what went before.
  virtual void PushNow() {}

  // Makes the pending ReadSome and AsyncWrite complete at once with operation_aborted.
  virtual void Cancel() = 0;

  // Drops input already received and not read, without waiting.
  virtual void DiscardInput() = 0;

  // Ends our direction of the stream once what is written has gone: the peer reads
  // the end of the stream.
  virtual void ShutdownSend() = 0;

  // Closes the stream at once, never waiting for the peer; what is already written
  // is still delivered in the background. Returns the error of closing, if any.
  virtual error_code Close() = 0;
};

// A transport over a TCP socket of a loop's io_context, with the socket options of
// a player connection.
std::unique_ptr<Transport> NewTcpTransport(asio::ip::tcp::socket socket);

// How long a peer of the TLS port has to finish its handshake, and how many
// handshakes one address may have under way at once (one more is closed at once).
inline constexpr std::chrono::seconds kHandshakeTimeout{5};
inline constexpr int kMaxHandshakesPerAddress = 16;

// Runs the TLS handshake of socket, accepted on loop, with the current TLS context
// (runtime::CurrentTls) on that loop, then starts the client numbered seq over it. A
// handshake that fails or does not end within kHandshakeTimeout closes the socket;
// so do the lack of a context and an address with kMaxHandshakesPerAddress
// handshakes under way already.
void StartTls(runtime::Loop& loop, asio::ip::tcp::socket socket, uint64_t seq);
// The TLS handshakes under way, over every address: once it is 0, no handshake reads
// the configuration any more (a test waits for it before changing the settings).
int HandshakesUnderWay();

}  // namespace veskar::comms
