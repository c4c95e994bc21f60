// The WebSocket transport: each call goes to the stream, whose contract is the
// transport's own.

#include "comms/web_transport.h"

#include <utility>

#include "web/counters.h"

namespace veskar::comms {
namespace {

class WebTransport final : public Transport {
 public:
  explicit WebTransport(std::shared_ptr<web::WebSocketStream> stream) : stream_(std::move(stream)) {
    web::counters::Add(web::counters::web_connections, int64_t{1});
  }
  ~WebTransport() override { web::counters::Add(web::counters::web_connections, int64_t{-1}); }

  std::string PeerAddress() const override { return stream_->PeerAddress(); }
  std::string LocalAddress() const override { return stream_->LocalAddress(); }
  asio::awaitable<std::tuple<error_code, size_t>> ReadSome(asio::mutable_buffer buf) override {
    return stream_->ReadSome(buf);
  }
  size_t WriteNow(std::span<const asio::const_buffer> bufs, error_code* ec) override {
    return stream_->WriteNow(bufs, ec);
  }
  void AsyncWrite(std::vector<asio::const_buffer> bufs,
                  std::function<void(error_code, size_t)> done) override {
    stream_->AsyncWrite(std::move(bufs), std::move(done));
  }
  void Cancel() override { stream_->Cancel(); }
  void DiscardInput() override { stream_->DiscardInput(); }
  void ShutdownSend() override { stream_->ShutdownSend(); }
  error_code Close() override { return stream_->Close(); }

 private:
  // Shared with the stream's own pump and closing handshake, which may outlive the
  // client.
  const std::shared_ptr<web::WebSocketStream> stream_;
};

}  // namespace

std::unique_ptr<Transport> NewWebTransport(std::shared_ptr<web::WebSocketStream> stream) {
  return std::make_unique<WebTransport>(std::move(stream));
}

}  // namespace veskar::comms
