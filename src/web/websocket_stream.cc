#include "web/websocket_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <utf8proc.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket/error.hpp>
#include "web/listener.h"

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
    // The page speaks no telnet: a negotiation the game sends every connection (IAC
    // WILL ECHO at a password prompt) is dropped, not shown as two odd characters.
    if (left >= 3 && p[0] == 0xff && p[1] >= 0xfb && p[1] <= 0xfe) {
      p += 3;
      left -= 3;
      continue;
    }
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

WebSocketStream::WebSocketStream(Socket ws)
    : ws_(std::move(ws)),
      executor_(std::get<Socket>(ws_).get_executor()),
      input_ready_(executor_),
      room_ready_(executor_) {
  InitAddresses();
}

WebSocketStream::WebSocketStream(TlsSocket ws, std::shared_ptr<asio::ssl::context> ctx)
    : ctx_(std::move(ctx)),
      ws_(std::move(ws)),
      executor_(std::get<TlsSocket>(ws_).get_executor()),
      input_ready_(executor_),
      room_ready_(executor_) {
  InitAddresses();
}

WebSocketStream::~WebSocketStream() { std::fill(input_.begin(), input_.end(), '\0'); }

void WebSocketStream::InitAddresses() {
  beast::error_code ec;
  const auto& socket = Tcp();
  if (auto ep = socket.remote_endpoint(ec); !ec) {
    peer_ = EndpointText(ep);
    peer_ip_ = AddressText(ep.address());
  }
  if (auto ep = socket.local_endpoint(ec); !ec) local_ = EndpointText(ep);
}

asio::ip::tcp::socket& WebSocketStream::Tcp() {
  return std::visit(
      [](auto& ws) -> asio::ip::tcp::socket& { return beast::get_lowest_layer(ws).socket(); }, ws_);
}

namespace {

template <class Ws>
void ConfigureAny(Ws& ws) {
  ws.read_message_max(WebSocketStream::kMaxMessage);
  ws.auto_fragment(false);
  ws.text(true);
  websocket::stream_base::timeout timeout{};
  timeout.handshake_timeout = WebSocketStream::kCloseTimeout;
  // The client keeps its own idle deadline; the stream adds none.
  timeout.idle_timeout = websocket::stream_base::none();
  timeout.keep_alive_pings = false;
  ws.set_option(timeout);
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& res) { res.set(beast::http::field::server, "veskar"); }));
}

}  // namespace

void WebSocketStream::Configure(Socket& ws) { ConfigureAny(ws); }
void WebSocketStream::Configure(TlsSocket& ws) { ConfigureAny(ws); }

asio::awaitable<void> WebSocketStream::Pump(std::shared_ptr<WebSocketStream> /*self*/) {
  for (;;) {
    while (input_.size() >= kMaxInput && !closing_ && !failure_) {
      room_ready_.expires_at(asio::steady_timer::time_point::max());
      co_await room_ready_.async_wait(nothrow);
    }
    if (failure_) break;  // a failed write ended the stream
    if (closing_ && input_.size() >= kMaxInput) {
      Failed(asio::error::shut_down);
      break;
    }
    auto read = std::visit(
        [this](auto& ws) { return ws.async_read_some(asio::buffer(chunk_), nothrow); }, ws_);
    auto [ec, n] = co_await std::move(read);
    input_.append(chunk_.data(), n);
    std::fill(chunk_.begin(), chunk_.begin() + n, '\0');
    // The message's end is the end of the typed line.
    if (!ec && std::visit([](auto& ws) { return ws.is_message_done(); }, ws_)) input_ += '\n';
    if (ec) Failed(ec);
    if (reader_waiting_) input_ready_.cancel();
    if (ec) break;
  }
}

ByteStream::ErrorCode WebSocketStream::Failed(ErrorCode ec) {
  if (failure_) return failure_;
  if (ec == websocket::error::closed) {
    // The peer's closing handshake is the end of its stream.
    failure_ = asio::error::eof;
  } else if (ec == asio::error::operation_aborted || !ec) {
    // Either the library's answer to any operation on a stream that has already
    // failed, or our own cancel of the socket under a write, which fails the stream
    // too: both mean the connection is lost, and no later operation is a cancel.
    failure_ = asio::error::connection_aborted;
  } else {
    failure_ = ec;
  }
  return failure_;
}

void WebSocketStream::Consume(size_t n) {
  std::fill(input_.begin(), input_.begin() + n, '\0');
  input_.erase(0, n);
  room_ready_.cancel();
}

asio::awaitable<std::tuple<ByteStream::ErrorCode, size_t>> WebSocketStream::ReadSome(
    asio::mutable_buffer buf) {
  if (!pumping_) {
    pumping_ = true;
    asio::co_spawn(executor_, Pump(shared_from_this()), asio::detached);
  }
  for (;;) {
    if (buf.size() == 0) co_return std::tuple(ErrorCode(), size_t{0});
    if (!input_.empty()) {
      const size_t n = std::min(buf.size(), input_.size());
      std::memcpy(buf.data(), input_.data(), n);
      Consume(n);
      co_return std::tuple(ErrorCode(), n);
    }
    if (failure_) co_return std::tuple(failure_, size_t{0});
    reader_waiting_ = true;
    input_ready_.expires_at(asio::steady_timer::time_point::max());
    co_await input_ready_.async_wait(nothrow);
    reader_waiting_ = false;
    // The timer's cancel also wakes a wait that had already expired; the flag tells.
    if (std::exchange(read_cancelled_, false)) {
      co_return std::tuple(ErrorCode(asio::error::operation_aborted), size_t{0});
    }
  }
}

size_t WebSocketStream::WriteNow(std::span<const asio::const_buffer>, ErrorCode*) { return 0; }

void WebSocketStream::AsyncWrite(std::vector<asio::const_buffer> bufs,
                                 std::function<void(ErrorCode, size_t)> done) {
  // A stream that has failed, or that we are closing, writes nothing more; the write
  // is told why, never that it was cancelled.
  if (failure_ || closing_) {
    const ErrorCode ec = failure_ ? failure_ : ErrorCode(asio::error::shut_down);
    asio::post(executor_, [ec, done = std::move(done)] { done(ec, 0); });
    return;
  }
  size_t total = 0;
  bool valid = true;
  for (const asio::const_buffer& b : bufs) {
    total += b.size();
    valid = valid && ValidUtf8(std::string_view(static_cast<const char*>(b.data()), b.size()));
  }
  // A text frame must hold valid UTF-8, or the browser drops the connection.
  if (!valid) {
    std::string joined;
    for (const asio::const_buffer& b : bufs)
      joined.append(static_cast<const char*>(b.data()), b.size());
    if (!RepairUtf8(joined, &repaired_)) repaired_ = std::move(joined);
    bufs.assign(1, asio::buffer(repaired_));
  }
  write_bufs_ = std::move(bufs);
  writing_ = true;
  auto written = [self = shared_from_this(), total, done = std::move(done)](beast::error_code ec,
                                                                            size_t) {
    self->writing_ = false;
    const bool cancelled = std::exchange(self->write_cancelled_, false);
    if (ec) {
      // Our cancel is reported as such (once); any other failure, the library's
      // aborted answer on a stream that failed under the write included, as what
      // failed the stream.
      const ErrorCode failure = self->Failed(ec);
      if (!(cancelled && ec == asio::error::operation_aborted)) ec = failure;
    }
    // The caller counts the bytes it gave, whatever the repair made of them.
    done(ec, ec ? 0 : total);
  };
  std::visit([&](auto& ws) { ws.async_write(write_bufs_, std::move(written)); }, ws_);
}

void WebSocketStream::Cancel() {
  if (reader_waiting_) {
    read_cancelled_ = true;
    input_ready_.cancel();
  }
  // A write cannot be stopped without failing the stream; the client cancels one
  // only when the connection is ending anyway.
  if (writing_) {
    write_cancelled_ = true;
    beast::error_code ignored;
    Tcp().cancel(ignored);
  }
}

void WebSocketStream::DiscardInput() { Consume(input_.size()); }

void WebSocketStream::ShutdownSend() {
  if (closing_) return;
  closing_ = true;
  room_ready_.cancel();
  // The handshake holds the stream until it ends; the socket is closed then, or
  // after kCloseTimeout when the peer does not answer.
  std::visit(
      [this](auto& ws) {
        ws.async_close(websocket::close_code::normal,
                       [self = shared_from_this()](beast::error_code) {
                         beast::error_code ignored;
                         self->Tcp().close(ignored);
                       });
      },
      ws_);
}

ByteStream::ErrorCode WebSocketStream::Close() {
  if (closing_) return {};  // the closing handshake ends the connection
  closing_ = true;
  room_ready_.cancel();
  if (reader_waiting_) {
    read_cancelled_ = true;
    input_ready_.cancel();
  }
  beast::error_code ec;
  Tcp().close(ec);
  return ec;
}

}  // namespace veskar::web
