// WebSocketStream: a ByteStream over an accepted WebSocket, carrying what a telnet
// client would send and read. Each text frame the peer sends is one typed line: its
// bytes followed by a line feed. Each write goes out as one text frame holding the
// same bytes a telnet client gets (UTF-8 with ANSI colour sequences).
//
// A frame longer than the client's line buffer simply reads as a long line, so the
// client answers it as it answers a long telnet line. A message beyond kMaxMessage
// bytes fails the connection (close code 1009).
//
// A WebSocket cannot have a read cancelled and go on (the library then fails the
// whole stream), yet the client cancels a read at its idle deadline and still writes
// its farewell. So a pump task of the stream's own reads frames into a small input
// buffer, and ReadSome takes from that buffer: Cancel wakes a waiting ReadSome
// without touching the WebSocket, and cancels the socket only under a pending write.
//
// operation_aborted means a cancel of ours and nothing else. Once the stream has
// failed (the peer ended it, reset it, or a write under way was cancelled), the
// library reports every later operation as aborted; this stream reports the error
// that failed it instead, to every later read and write.
//
// The WebSocket runs over plain TCP (ws://) or over TLS (wss://); everything above
// the socket is the same for both.
//
// Thread safety: as ByteStream. Shared ownership (std::shared_ptr) lets the pump and
// the closing handshake outlive the client; both end once Close or ShutdownSend has
// been called and the peer has gone or kCloseTimeout has passed.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "web/byte_stream.h"

namespace veskar::web {

class WebSocketStream final : public ByteStream,
                              public std::enable_shared_from_this<WebSocketStream> {
 public:
  using Socket = boost::beast::websocket::stream<boost::beast::tcp_stream>;
  using TlsSocket =
      boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>;

  // The largest message a peer may send; a typed line is far shorter.
  static constexpr size_t kMaxMessage = 16 * 1024;
  // The pump stops reading while this much input waits unread.
  static constexpr size_t kMaxInput = 1024;
  // How long the closing handshake may take before the socket is simply closed.
  static constexpr std::chrono::seconds kCloseTimeout{5};

  // Wraps ws, whose opening handshake is complete.
  explicit WebSocketStream(Socket ws);
  // Wraps ws over TLS, whose opening handshake is complete; ctx is the context its
  // TLS stream was made with, kept for the connection's life whatever the server's
  // current one becomes.
  WebSocketStream(TlsSocket ws, std::shared_ptr<boost::asio::ssl::context> ctx);
  ~WebSocketStream() override;

  // The executor of the stream's io_context.
  boost::asio::any_io_executor GetExecutor() { return executor_; }
  // The peer's address without the port, for quotas.
  const std::string& PeerIp() const { return peer_ip_; }

  std::string PeerAddress() const override { return peer_; }
  std::string LocalAddress() const override { return local_; }
  boost::asio::awaitable<std::tuple<ErrorCode, size_t>> ReadSome(
      boost::asio::mutable_buffer buf) override;
  // A frame cannot be written in part, so nothing is written at once: returns 0 and
  // leaves the whole to AsyncWrite.
  size_t WriteNow(std::span<const boost::asio::const_buffer> bufs, ErrorCode* ec) override;
  void AsyncWrite(std::vector<boost::asio::const_buffer> bufs,
                  std::function<void(ErrorCode, size_t)> done) override;
  void Cancel() override;
  void DiscardInput() override;
  // Starts the WebSocket closing handshake; it finishes, or gives up after
  // kCloseTimeout, on its own and then closes the socket.
  void ShutdownSend() override;
  // After ShutdownSend, leaves the closing handshake to end the connection.
  ErrorCode Close() override;

  // Sets the stream's options for a player's connection (message limit, text frames,
  // no fragmentation, the closing time-out). The listener calls it before accepting.
  static void Configure(Socket& ws);
  static void Configure(TlsSocket& ws);

 private:
  // Reads frames into input_ until the stream fails or closes, pausing while
  // kMaxInput bytes wait.
  boost::asio::awaitable<void> Pump(std::shared_ptr<WebSocketStream> self);
  // Zeroes and drops the first n bytes of input_ (input may hold a password).
  void Consume(size_t n);

  // Takes the addresses from the TCP socket under the stream.
  void InitAddresses();
  // The TCP socket under the WebSocket (and its TLS stream, if any).
  boost::asio::ip::tcp::socket& Tcp();

  const std::shared_ptr<boost::asio::ssl::context> ctx_;  // over TLS only; outlives ws_
  std::variant<Socket, TlsSocket> ws_;
  const boost::asio::any_io_executor executor_;  // ws_'s
  std::string peer_;                             // ip:port of the peer
  std::string local_;                            // ip:port of our end
  std::string peer_ip_;                          // the peer's address alone

  // The error that failed the stream, once it has failed: every later read and
  // write completes with it.
  ErrorCode Failed(ErrorCode ec);

  std::string input_;                      // received and not yet read, line feeds added
  ErrorCode failure_;                      // what failed the stream, once something has
  bool pumping_ = false;                   // the pump has started
  bool reader_waiting_ = false;            // a ReadSome waits on input_ready_
  bool read_cancelled_ = false;            // Cancel woke the waiting ReadSome
  bool writing_ = false;                   // an AsyncWrite is outstanding
  bool write_cancelled_ = false;           // Cancel stopped the outstanding AsyncWrite
  bool closing_ = false;                   // ShutdownSend or Close was called
  boost::asio::steady_timer input_ready_;  // ReadSome waits here for the pump
  boost::asio::steady_timer room_ready_;   // the pump waits here for ReadSome
  std::array<char, 512> chunk_{};          // the pump's read buffer, zeroed after use
  std::vector<boost::asio::const_buffer> write_bufs_;  // the outstanding write
  std::string repaired_;                               // output whose bad UTF-8 was replaced
};

// Copies text with every telnet negotiation (IAC WILL, WONT, DO or DONT and its
// option) left out and every other byte sequence that is not valid UTF-8 replaced by
// U+FFFD, so that it may travel in a text frame. Returns false, leaving *out alone,
// when text is valid already.
bool RepairUtf8(std::string_view text, std::string* out);

}  // namespace veskar::web
