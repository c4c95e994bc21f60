#include "web/websocket_stream.h"

#include <algorithm>
#include <cstring>

#include <utf8proc.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket/error.hpp>

namespace veskar::web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool ValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t c;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
    if (n <= 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

}  // namespace

bool RepairUtf8(std::string_view text, std::string* out) {
  if (ValidUtf8(text)) return false;
  out->clear();
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t c;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
    if (n <= 0) {
      // One bad byte becomes one replacement character; decoding resumes after it.
      out->append(kReplacement);
      ++p;
      --left;
      continue;
    }
    out->append(reinterpret_cast<const char*>(p), n);
    p += n;
    left -= n;
  }
  return true;
}

WebSocketStream::WebSocketStream(Socket ws, std::string peer, std::string peer_ip)
    : ws_(std::move(ws)), peer_(std::move(peer)), peer_ip_(std::move(peer_ip)) {}

WebSocketStream::~WebSocketStream() = default;

void WebSocketStream::Configure(Socket& ws) {
  ws.read_message_max(kMaxMessage);
  ws.auto_fragment(false);
  ws.text(true);
  websocket::stream_base::timeout timeout{};
  timeout.handshake_timeout = kCloseTimeout;
  // The client keeps its own idle deadline; the stream adds none.
  timeout.idle_timeout = websocket::stream_base::none();
  timeout.keep_alive_pings = false;
  ws.set_option(timeout);
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& res) { res.set(beast::http::field::server, "veskar"); }));
}

asio::any_io_executor WebSocketStream::GetExecutor() { return ws_.get_executor(); }

asio::awaitable<std::tuple<ByteStream::ErrorCode, size_t>> WebSocketStream::ReadSome(
    asio::mutable_buffer buffer) {
  if (buffer.size() == 0) co_return std::tuple(ErrorCode(), size_t{0});
  char* out = static_cast<char*>(buffer.data());
  if (line_feed_due_) {
    line_feed_due_ = false;
    *out = '\n';
    co_return std::tuple(ErrorCode(), size_t{1});
  }
  for (;;) {
    auto [ec, n] = co_await ws_.async_read_some(buffer, nothrow);
    if (ec == websocket::error::closed) ec = asio::error::eof;
    if (!ec && ws_.is_message_done()) {
      // The message's end is the end of the typed line.
      if (n < buffer.size()) {
        out[n++] = '\n';
      } else {
        line_feed_due_ = true;
      }
    }
    // An empty frame that does not end its message gives nothing to read yet.
    if (ec || n > 0) co_return std::tuple(ec, n);
  }
}

asio::awaitable<std::tuple<ByteStream::ErrorCode, size_t>> WebSocketStream::Write(
    std::span<const asio::const_buffer> buffers) {
  if (closing_) co_return std::tuple(ErrorCode(asio::error::operation_aborted), size_t{0});
  // A text frame must hold valid UTF-8, or the browser drops the connection.
  bool valid = true;
  for (const asio::const_buffer& b : buffers) {
    valid = valid && ValidUtf8(std::string_view(static_cast<const char*>(b.data()), b.size()));
  }
  if (!valid) {
    std::string joined;
    for (const asio::const_buffer& b : buffers) {
      joined.append(static_cast<const char*>(b.data()), b.size());
    }
    if (!RepairUtf8(joined, &repaired_)) repaired_ = std::move(joined);
    co_return co_await ws_.async_write(asio::buffer(repaired_), nothrow);
  }
  co_return co_await ws_.async_write(buffers, nothrow);
}

void WebSocketStream::ShutdownSend() {
  if (closing_) return;
  closing_ = true;
  // The handshake holds the stream until it ends; the socket is closed then, or
  // after kCloseTimeout when the peer does not answer.
  ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) {
    beast::error_code ignored;
    beast::get_lowest_layer(self->ws_).socket().close(ignored);
  });
}

void WebSocketStream::Close() {
  if (closing_) {
    // A closing handshake under way ends the connection itself; reads still
    // waiting for the peer are cancelled.
    return;
  }
  closing_ = true;
  beast::get_lowest_layer(ws_).close();
}

}  // namespace veskar::web
