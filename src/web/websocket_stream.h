// WebSocketStream: a ByteStream over an accepted WebSocket, carrying what a telnet
// client would send and read. Each text frame the peer sends is one typed line: its
// bytes followed by a line feed. Each Write goes out as one text frame holding the
// same bytes a telnet client gets (UTF-8 with ANSI colour sequences).
//
// A frame longer than the client's line buffer simply reads as a long line, so the
// client answers it as it answers a long telnet line. A message beyond
// kMaxMessage bytes fails the connection (close code 1009).
//
// Thread safety: as ByteStream. Shared ownership (std::shared_ptr) lets the closing
// handshake outlive the client that started it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "web/byte_stream.h"

namespace veskar::web {

class WebSocketStream final : public ByteStream,
                              public std::enable_shared_from_this<WebSocketStream> {
 public:
  using Socket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

  // The largest message a peer may send; a typed line is far shorter.
  static constexpr size_t kMaxMessage = 16 * 1024;
  // How long the closing handshake may take before the socket is simply closed.
  static constexpr std::chrono::seconds kCloseTimeout{5};

  // Wraps ws, whose opening handshake is complete; peer and peer_ip name the peer.
  WebSocketStream(Socket ws, std::string peer, std::string peer_ip);
  ~WebSocketStream() override;

  boost::asio::any_io_executor GetExecutor() override;
  boost::asio::awaitable<std::tuple<ErrorCode, size_t>> ReadSome(
      boost::asio::mutable_buffer buffer) override;
  boost::asio::awaitable<std::tuple<ErrorCode, size_t>> Write(
      std::span<const boost::asio::const_buffer> buffers) override;
  // Starts the WebSocket closing handshake; it finishes, or gives up after
  // kCloseTimeout, on its own and then closes the socket.
  void ShutdownSend() override;
  void Close() override;
  const std::string& Peer() const override { return peer_; }
  const std::string& PeerIp() const override { return peer_ip_; }

  // Sets the stream's options for a player's connection (message limit, text frames,
  // no fragmentation, the closing time-out). The listener calls it before accepting.
  static void Configure(Socket& ws);

 private:
  Socket ws_;
  const std::string peer_;
  const std::string peer_ip_;
  bool line_feed_due_ = false;  // a message ended and its line feed is not yet read
  bool closing_ = false;        // ShutdownSend or Close was called
  std::string repaired_;        // output whose bad UTF-8 was replaced
};

// Copies text with every byte sequence that is not valid UTF-8 replaced by U+FFFD,
// so that it may travel in a text frame. Returns false, leaving *out alone, when
// text is valid already.
bool RepairUtf8(std::string_view text, std::string* out);

}  // namespace veskar::web
