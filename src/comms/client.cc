#include "comms/client.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <typeinfo>
#include <utility>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "runtime/asio.h"

#include "comms/clean.h"
#include "comms/leases.h"
#include "config/config.h"
#include "runtime/stacktrace.h"
#include "runtime/tasks.h"
#include "text/text.h"

namespace veskar::comms {
namespace {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

// Completion token for operations that report errors as values: inside || a throwing
// operation would wait for the other side and lose its error.
constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

constexpr std::string_view kTooMuch = "\x1b[31m\nYou type too much.\n\x1b[35m>";
constexpr std::string_view kIdleMessage = "\x1b[31m\nIdle connection terminated by server.\n";
constexpr std::string_view kBusyMessage =
    "\x1b[31m\nServer too busy. Please come back in a short while.\n";
constexpr std::string_view kByeMessage = "\x1b[33m\nBye bye...\n\n\x1b[0m";

std::atomic<int64_t> live_clients{0};

// Written at start-up (or by a test with no connection open), read by every client.
FrontEndFactory& Factory() {
  static FrontEndFactory* factory = new FrontEndFactory();
  return *factory;
}

// Every occurrence of from in s replaced by to.
std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
  if (from.empty()) return s;
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// What a fault says about itself.
std::string Describe(std::exception_ptr fault) {
  try {
    std::rethrow_exception(fault);
  } catch (...) {
    return runtime::ExceptionMessage();
  }
}

// Logs the fault that ended a task of this package; with Debug.Panic it stops the
// server instead.
void TaskDone(std::exception_ptr fault) {
  if (!fault) return;
  if (config::Debug.Panic) std::rethrow_exception(fault);
  VLOG("connection task failed: {}", Describe(fault));
}

}  // namespace

std::string AddressString(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  }
  return address.to_string();
}

std::string EndpointString(const tcp::endpoint& endpoint) {
  const std::string address = AddressString(endpoint.address());
  if (address.find(':') != std::string::npos) {
    return fmt::format("[{}]:{}", address, endpoint.port());
  }
  return fmt::format("{}:{}", address, endpoint.port());
}

void SetFrontEndFactory(FrontEndFactory factory) { Factory() = std::move(factory); }

int64_t LiveClients() { return live_clients.load(std::memory_order_acquire); }

Client::Client(PrivateTag, tcp::socket socket, uint64_t seq)
    : socket_(std::move(socket)),
      log_(log::NewConn(seq)),
      read_deadline_(socket_.get_executor()),
      write_deadline_(socket_.get_executor()),
      wake_(socket_.get_executor()),
      drained_signal_(socket_.get_executor()) {
  live_clients.fetch_add(1, std::memory_order_relaxed);
  boost::system::error_code ec;
  if (auto ep = socket_.remote_endpoint(ec); !ec) peer_ = EndpointString(ep);
  if (auto ep = socket_.local_endpoint(ec); !ec) local_ = EndpointString(ep);
  line_.reserve(kLineBuffer);
}

Client::~Client() { live_clients.fetch_sub(1, std::memory_order_release); }

void Client::Start(tcp::socket socket, uint64_t seq) {
  auto client = std::make_shared<Client>(PrivateTag{}, std::move(socket), seq);
  auto ex = client->socket_.get_executor();
  asio::co_spawn(ex, client->Run(client), TaskDone);
}

ClientError Client::Error() const {
  std::lock_guard lock(error_mu_);
  return error_;
}

void Client::SetError(ClientError e) {
  std::lock_guard lock(error_mu_);
  if (!error_) error_ = std::move(e);
}

size_t Client::Write(std::string_view data) {
  {
    std::lock_guard lock(error_mu_);
    if (error_) return 0;
  }
  std::string copy(data);
  bool wake;
  {
    std::lock_guard lock(backlog_mu_);
    if (closed_) return 0;
    while (backlog_.size() >= kBacklog) backlog_.pop_front();
    backlog_.push_back(std::move(copy));
    wake = std::exchange(writer_parked_, false);
  }
  // The timer belongs to the strand; only the strand may cancel its wait.
  if (wake)
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->wake_.cancel(); });
  return data.size();
}

asio::awaitable<void> Client::Run(std::shared_ptr<Client> self) {
  runtime::TaskGuard task;
  SetUp();
  asio::co_spawn(socket_.get_executor(), BacklogWriter(self), TaskDone);
  co_await Process();
  co_await Close();
  // With Debug.Panic a fault is not caught: it stops the server once the connection
  // has closed.
  if (panic_) std::rethrow_exception(panic_);
}

void Client::SetUp() {
  boost::system::error_code ec;  // Option errors are ignored.
  socket_.set_option(tcp::socket::keep_alive(true), ec);
  socket_.set_option(asio::socket_base::linger(true, 10), ec);
  socket_.set_option(tcp::no_delay(false), ec);
  socket_.set_option(asio::socket_base::send_buffer_size(1920), ec);
  socket_.set_option(asio::socket_base::receive_buffer_size(512), ec);

  leased_ = LeaseAcquire();
  if (!leased_) {
    SetError(ClientError(ClientError::Kind::kNoLease, "Server Full"));
    return;
  }
  if (const FrontEndFactory& factory = Factory()) {
    try {
      front_end_ = factory(log_, shared_from_this());
    } catch (...) {
      Panicked();
      return;
    }
  }
  if (!front_end_) {
    SetError(ClientError(ClientError::Kind::kFrontEndClosed, "frontend closed"));
    return;
  }
  if (config::Server.LogClient) VCONN(log_, "connection from {}", peer_);
  line_.clear();
  ParseLine(line_);
}

asio::awaitable<void> Client::Process() {
  while (!Error()) {
    read_deadline_.expires_after(config::Server.IdleTimeout);
    size_t len = 0;
    ClientError err;
    switch (co_await ReadLine(&len, &err)) {
      case ReadStatus::kFull:
        co_await Discard();
        Write(kTooMuch);
        break;
      case ReadStatus::kFailed:
        Zero(begin_, end_);
        begin_ = end_ = 0;
        SetError(std::move(err));
        break;
      case ReadStatus::kLine: {
        std::span<char> raw(buf_.data() + begin_, len);
        const size_t n = Clean(raw);
        line_.assign(raw.data(), n);
        Zero(begin_, begin_ + n);
        begin_ += len;
        if (begin_ == end_) begin_ = end_ = 0;
        ParseLine(line_);
        // The front end may have changed the line; clear whatever it holds now.
        std::fill(line_.begin(), line_.end(), '\0');
        line_.clear();
        break;
      }
    }
  }
}

asio::awaitable<Client::ReadStatus> Client::ReadLine(size_t* len, ClientError* err) {
  for (;;) {
    const char* start = buf_.data() + begin_;
    if (const void* lf = std::memchr(start, '\n', end_ - begin_)) {
      *len = static_cast<const char*>(lf) - start + 1;
      co_return ReadStatus::kLine;
    }
    if (end_ - begin_ == kLineBuffer) co_return ReadStatus::kFull;
    if (!co_await Fill(err)) co_return ReadStatus::kFailed;
  }
}

asio::awaitable<bool> Client::Fill(ClientError* err) {
  if (begin_ > 0) {
    std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
    Zero(end_ - begin_, end_);
    end_ -= begin_;
    begin_ = 0;
  }
  auto timeout = [this] {
    return ClientError(ClientError::Kind::kIdle,
                       fmt::format("read tcp {}->{}: i/o timeout", local_, peer_));
  };
  // A deadline that has passed fails the read before it starts, even with input
  // waiting: otherwise a read that completes at once could win the race against the
  // expired timer, and an idle timeout of 0 would let some lines through.
  if (read_deadline_.expiry() <= asio::steady_timer::clock_type::now()) {
    *err = timeout();
    co_return false;
  }
  auto result = co_await (
      socket_.async_read_some(asio::buffer(buf_.data() + end_, kLineBuffer - end_), nothrow) ||
      read_deadline_.async_wait(nothrow));
  if (result.index() == 1) {
    *err = timeout();
    co_return false;
  }
  auto [ec, n] = std::get<0>(result);
  end_ += n;
  if (!ec) co_return true;
  if (ec == asio::error::eof) {
    *err = ClientError(ClientError::Kind::kEndOfStream, "EOF");
  } else {
    *err = ClientError(ClientError::Kind::kSocket,
                       fmt::format("read tcp {}->{}: {}", local_, peer_, ec.message()));
  }
  co_return false;
}

asio::awaitable<void> Client::Discard() {
  Zero(begin_, end_);
  begin_ = end_ = 0;
  for (;;) {
    ClientError ignored;  // a read error here ends the discarding only
    if (!co_await Fill(&ignored)) co_return;
    if (const void* lf = std::memchr(buf_.data(), '\n', end_)) {
      const size_t n = static_cast<const char*>(lf) - buf_.data() + 1;
      Zero(0, n);
      begin_ = n;
      if (begin_ == end_) begin_ = end_ = 0;
      co_return;
    }
    Zero(0, end_);
    end_ = 0;
  }
}

void Client::ParseLine(std::string& line) {
  try {
    if (!front_end_->Parse(line)) {
      SetError(ClientError(ClientError::Kind::kFrontEndClosed, "frontend closed"));
    }
  } catch (...) {
    Panicked();
  }
}

void Client::Panicked() {
  if (config::Debug.Panic) {
    panic_ = std::current_exception();
  } else {
    VCONN(log_, "CLIENT PANICKED:");
    VCONN(log_, "{}: {}", runtime::ExceptionMessage(), runtime::ExceptionTrace());
  }
  SetError(ClientError(ClientError::Kind::kPanic, "client panicked"));
}

asio::awaitable<void> Client::BacklogWriter(
    std::shared_ptr<Client> /*self: keeps the client alive*/) {
  runtime::TaskGuard task;
  for (;;) {
    std::string entry;
    bool have = false;
    bool done = false;
    {
      std::lock_guard lock(backlog_mu_);
      if (!backlog_.empty()) {
        entry = std::move(backlog_.front());
        backlog_.pop_front();
        have = true;
      } else if (closed_) {
        done = true;
      } else {
        writer_parked_ = true;
      }
    }
    if (have) {
      co_await WriteDirect(entry);
      continue;
    }
    if (done) break;
    // Parked until Write or the closing cancels the wait; a spurious wake only means
    // another look at the queue.
    wake_.expires_at(asio::steady_timer::time_point::max());
    co_await wake_.async_wait(nothrow);
  }
  drained_ = true;
  drained_signal_.cancel();
}

asio::awaitable<void> Client::WriteDirect(std::string_view data) {
  if (ClientError e = Error(); e && !e.Temporary()) co_return;
  if (data.empty()) co_return;
  const std::string out = text::Fold(data, kWidth);
  write_deadline_.expires_after(kWriteTimeout);
  auto result = co_await (asio::async_write(socket_, asio::buffer(out), nothrow) ||
                          write_deadline_.async_wait(nothrow));
  if (result.index() == 1) {
    SetError(ClientError(ClientError::Kind::kWriteTimeout,
                         fmt::format("write tcp {}->{}: i/o timeout", local_, peer_)));
    co_return;
  }
  if (auto [ec, n] = std::get<0>(result); ec) {
    SetError(ClientError(ClientError::Kind::kSocket,
                         fmt::format("write tcp {}->{}: {}", local_, peer_, ec.message())));
  }
}

asio::awaitable<void> Client::Close() {
  const ClientError err = Error();  // always set by now
  const bool idle = err.kind() == ClientError::Kind::kIdle;
  const bool busy = err.kind() == ClientError::Kind::kNoLease;

  const bool had_front_end = front_end_ != nullptr;
  if (front_end_) {
    try {
      front_end_->Close();  // a player in the game quits
    } catch (...) {
      Panicked();
    }
    front_end_.reset();
  }

  // Queued output goes out before the closing messages, so the peer reads everything
  // in the order it was produced and "Bye bye..." last; the writer has ended before
  // the closing messages are written, so no two writes overlap.
  {
    std::lock_guard lock(backlog_mu_);
    closed_ = true;
    if (std::exchange(writer_parked_, false)) wake_.cancel();
  }
  while (!drained_) {
    drained_signal_.expires_at(asio::steady_timer::time_point::max());
    co_await drained_signal_.async_wait(nothrow);
  }

  if (idle && had_front_end) co_await WriteDirect("\n");  // off the prompt's line
  if (idle) co_await WriteDirect(kIdleMessage);
  if (busy) co_await WriteDirect(kBusyMessage);
  co_await WriteDirect(kByeMessage);

  switch (err.kind()) {
    case ClientError::Kind::kEndOfStream:
      VCONN(log_, "connection error: connection dropped by remote client");
      break;
    case ClientError::Kind::kFrontEndClosed:
      VCONN(log_, "{}", err.text());
      break;
    default:
      VCONN(log_, "connection error: {}",
            config::Server.LogClient ? err.text() : ReplaceAll(err.text(), peer_, "???"));
      break;
  }

  co_await Linger();
  boost::system::error_code ec;
  socket_.close(ec);
  if (ec) {
    VCONN(log_, "error closing connection: {}", ec.message());
  } else {
    VCONN(log_, "connection closed");
  }
  if (leased_) {
    leased_ = false;
    LeaseRelease();
  }
}

asio::awaitable<void> Client::Linger() {
  boost::system::error_code ec;
  socket_.shutdown(tcp::socket::shutdown_send, ec);
  if (ec) co_return;
  Zero(0, kLineBuffer);
  begin_ = end_ = 0;
  read_deadline_.expires_after(kLingerTime);
  for (;;) {
    auto result =
        co_await (socket_.async_read_some(asio::buffer(buf_.data(), kLineBuffer), nothrow) ||
                  read_deadline_.async_wait(nothrow));
    if (result.index() == 1) {
      // The peer kept its side open: let the system send what is left in the
      // background instead of blocking this thread in close.
      socket_.set_option(asio::socket_base::linger(false, 0), ec);
      co_return;
    }
    auto [read_ec, n] = std::get<0>(result);
    Zero(0, n);
    if (read_ec) co_return;
  }
}

void Client::Zero(size_t from, size_t to) noexcept {
  if (to > from) std::memset(buf_.data() + from, 0, to - from);
}

}  // namespace veskar::comms
