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
#include "runtime/mailbox.h"
#include "runtime/stacktrace.h"
#include "runtime/tasks.h"
#include "text/text.h"
#include "web/counters.h"

namespace veskar::comms {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Completion token for operations that report errors as values.
constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

std::atomic<int64_t> write_timeout_ns{std::chrono::nanoseconds(Client::kWriteTimeout).count()};

// The clients of one loop whose output was queued from elsewhere (another loop, an
// event, a writer thread): the loop is asked once to write all of them, however
// many messages the others sent meanwhile.
using Outbox = runtime::Mailbox<std::shared_ptr<Client>>;

Outbox& OutboxOf(const runtime::Loop& loop) {
  static auto* boxes = new runtime::Mailboxes<std::shared_ptr<Client>>(  // never destroyed
      [](std::shared_ptr<Client>& c) { c->Flush(); });
  return boxes->Of(loop);
}

// The clients written to while a LineScope lives on this thread.
thread_local bool in_line = false;
thread_local std::vector<std::shared_ptr<Client>> flush_after_line;

std::atomic<bool> has_drain_hook{false};
std::mutex drain_hook_mu;
Client::DrainHook drain_hook;  // Guarded by drain_hook_mu: for tests.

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

LineScope::LineScope() { in_line = true; }

LineScope::~LineScope() {
  in_line = false;
  // Flushing queues no output, so the list does not change under the loop. It is
  // cleared, not dropped, so its storage serves the thread's next line.
  for (const std::shared_ptr<Client>& c : flush_after_line) c->FlushFromHere();
  flush_after_line.clear();
}

void SetFrontEndFactory(FrontEndFactory factory) { Factory() = std::move(factory); }

int64_t LiveClients() { return live_clients.load(std::memory_order_acquire); }

Client::Client(PrivateTag, runtime::Loop& loop, std::unique_ptr<Transport> transport, uint64_t seq)
    : loop_(loop),
      transport_(std::move(transport)),
      log_(log::NewConn(seq)),
      peer_(transport_->PeerAddress()),
      local_(transport_->LocalAddress()),
      deadline_(loop.Context()),
      progress_(loop.Context()) {
  live_clients.fetch_add(1, std::memory_order_relaxed);
  line_.reserve(kLineBuffer);
}

Client::~Client() { live_clients.fetch_sub(1, std::memory_order_release); }

void Client::Start(runtime::Loop& loop, std::unique_ptr<Transport> transport, uint64_t seq) {
  auto client = std::make_shared<Client>(PrivateTag{}, loop, std::move(transport), seq);
  asio::co_spawn(loop.Executor(), client->Run(client), TaskDone);
}

void Client::SetDrainHookForTesting(DrainHook hook) {
  std::lock_guard lock(drain_hook_mu);
  has_drain_hook.store(static_cast<bool>(hook), std::memory_order_release);
  drain_hook = std::move(hook);
}

void Client::SetWriteTimeoutForTesting(std::chrono::nanoseconds timeout) {
  write_timeout_ns.store(timeout.count(), std::memory_order_relaxed);
}

ClientError Client::Error() const {
  std::lock_guard lock(error_mu_);
  return error_;
}

void Client::SetError(ClientError e) {
  std::lock_guard lock(error_mu_);
  if (error_ || !e) return;
  error_ = std::move(e);
  has_error_.store(true, std::memory_order_release);
}

size_t Client::Write(std::string_view data) {
  if (has_error_.load(std::memory_order_acquire)) return 0;
  // Each entry is folded here, on the writer's thread and outside every lock, so the
  // queue holds the bytes that go out and the flush only hands them to the socket.
  std::string folded = text::Fold(data, kWidth);
  bool ask;
  {
    std::lock_guard lock(backlog_mu_);
    if (closed_) return 0;
    if (folded.empty()) return data.size();
    // The queue is short and rarely full: dropping the oldest from the front of a
    // vector costs less than a deque's blocks on every flush.
    if (backlog_.size() >= kBacklog) {
      backlog_.erase(backlog_.begin(), backlog_.begin() + static_cast<std::ptrdiff_t>(
                                                              backlog_.size() - kBacklog + 1));
    }
    backlog_.push_back(std::move(folded));
    ask = !std::exchange(flush_due_, true);
  }
  // The reader writes its line's output itself once the front end returns, in one
  // write with the prompt. parsing_ is read only on the loop that owns it.
  if (ask && !(loop_.InThisThread() && parsing_)) {
    if (in_line) {
      flush_after_line.push_back(shared_from_this());
    } else {
      AskLoop();
    }
  }
  return data.size();
}

void Client::AskLoop() { OutboxOf(loop_).Send(shared_from_this()); }

void Client::FlushFromHere() {
  if (loop_.InThisThread()) {
    Flush();
    return;
  }
  if (!transport_->WritesFromAnyThread()) {
    AskLoop();
    return;
  }
  std::lock_guard w(write_mu_);
  // A write under way looks at the queue again when it ends; once the transport is
  // closing, its own loop writes the last of the queue.
  if (writing_ || write_closed_) return;
  if (!TakeAndWriteLocked()) return;
  // The rest goes out by an asynchronous write on the loop, which alone may start it.
  writing_ = true;
  asio::post(loop_.Context(), [self = shared_from_this()] {
    std::lock_guard w(self->write_mu_);
    self->StartAsyncWriteLocked();
  });
}

asio::awaitable<void> Client::Run(std::shared_ptr<Client> /*self: keeps the client alive*/) {
  runtime::TaskGuard task;
  SetUp();
  co_await Process();
  co_await Close();
  // With Debug.Panic a fault is not caught: it stops the server once the connection
  // has closed.
  if (panic_) std::rethrow_exception(panic_);
}

void Client::SetUp() {
  leased_ = LeaseAcquire();
  if (!leased_) {
    web::counters::Add(web::counters::refused_full);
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
  front_end_->SetPeer(peer_);
  if (config::Server.LogClient) VCONN(log_, "connection from {}", peer_);
  line_.clear();
  ParseLine(line_);
}

asio::awaitable<void> Client::Process() {
  while (!Error()) {
    read_deadline_ = Clock::now() + config::Server.IdleTimeout;
    size_t len = 0;
    ClientError err;
    switch (co_await ReadLine(&len, &err)) {
      case ReadStatus::kFull:
        co_await Discard();
        Write(kTooMuch);
        Flush();
        break;
      case ReadStatus::kFailed:
        Zero(begin_, end_);
        begin_ = end_ = 0;
        SetError(std::move(err));
        break;
      case ReadStatus::kLine: {
        // Lines pasted in one go wait here while the peer reads their output, so
        // that the queue drops output only behind a peer that does not read.
        if (Writing()) {
          bool behind;
          {
            std::lock_guard lock(backlog_mu_);
            behind = backlog_.size() >= kBacklog / 2;
          }
          if (behind) co_await Drain();
          if (Error()) break;
        }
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
        // Lines pasted in one go are handled from the buffer without reading, so
        // after a few of them the reader lets the loop's other connections have
        // their turn; a read gives them theirs anyway.
        if (++lines_this_turn_ >= kLinesPerTurn && begin_ != end_) {
          lines_this_turn_ = 0;
          co_await asio::post(loop_.Executor(), asio::use_awaitable);
        }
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
  // waiting, so an idle timeout of 0 lets no line through.
  if (read_deadline_ <= Clock::now()) {
    *err = timeout();
    co_return false;
  }
  lines_this_turn_ = 0;  // the read below gives the loop's other connections a turn
  reading_ = true;
  read_timed_out_ = false;
  ArmDeadline(read_deadline_);
  auto [ec, n] =
      co_await transport_->ReadSome(asio::buffer(buf_.data() + end_, kLineBuffer - end_));
  reading_ = false;
  end_ += n;
  web::counters::Add(web::counters::bytes_in, uint64_t{n});
  if (!ec) co_return true;
  if (ec == asio::error::operation_aborted && read_timed_out_) {
    *err = timeout();
  } else if (ec == asio::error::eof) {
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
  // The other clients that the line gives output to (the bystanders of a command)
  // are written once this reader's own reply has gone out, by this thread itself:
  // asking their loops to write would wake each of those loops, which costs more
  // than the write.
  LineScope scope;
  parsing_ = true;
  try {
    if (!front_end_->Parse(line)) {
      SetError(ClientError(ClientError::Kind::kFrontEndClosed, "frontend closed"));
    }
  } catch (...) {
    Panicked();
  }
  parsing_ = false;
  Flush();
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

void Client::Flush() {
  {
    std::lock_guard w(write_mu_);
    if (writing_) return;  // WriteDone looks at the queue again
    if (TakeAndWriteLocked()) {
      writing_ = true;
      StartAsyncWriteLocked();
      return;
    }
  }
  Progress();  // the queue is written, or dropped behind an error
}

bool Client::TakeAndWriteLocked() {
  // No write is under way, so out_ is free: it takes the queue's entries, and the
  // queue takes out_'s storage for the next ones.
  out_.clear();
  bufs_.clear();
  {
    std::lock_guard lock(backlog_mu_);
    flush_due_ = false;
    out_.swap(backlog_);
  }
  if (out_.empty()) return false;
  // Output is dropped once a lasting error is recorded or a write has failed.
  if (write_failed_ || (has_error_.load(std::memory_order_acquire) && !Error().Temporary())) {
    out_.clear();
    return false;
  }
  for (const std::string& o : out_) bufs_.push_back(asio::buffer(o));
  error_code ec;
  size_t n = bufs_.empty() ? 0 : transport_->WriteNow(bufs_, &ec);
  web::counters::Add(web::counters::bytes_out, uint64_t{n});
  if (ec) {
    write_failed_ = true;
    SetError(ClientError(ClientError::Kind::kSocket,
                         fmt::format("write tcp {}->{}: {}", local_, peer_, ec.message())));
    return false;
  }
  // What the socket took at once leaves the buffers; the rest waits for the peer.
  size_t skip = 0;
  while (skip < bufs_.size() && n >= bufs_[skip].size()) n -= bufs_[skip++].size();
  bufs_.erase(bufs_.begin(), bufs_.begin() + static_cast<std::ptrdiff_t>(skip));
  if (bufs_.empty()) {
    out_.clear();
    return false;
  }
  bufs_.front() += n;
  return true;
}

void Client::StartAsyncWriteLocked() {
  write_deadline_ =
      Clock::now() + std::chrono::nanoseconds(write_timeout_ns.load(std::memory_order_relaxed));
  ArmDeadline(write_deadline_);
  transport_->AsyncWrite(
      bufs_, [self = shared_from_this()](error_code ec, size_t n) { self->WriteDone(ec, n); });
}

void Client::WriteDone(error_code ec, size_t n) {
  {
    std::lock_guard w(write_mu_);
    if (!WriteDoneLocked(ec, n)) return;
  }
  Flush();
  Progress();
}

bool Client::WriteDoneLocked(error_code ec, size_t n) {
  writing_ = false;
  const bool cancelled = std::exchange(write_cancelled_, false);
  web::counters::Add(web::counters::bytes_out, uint64_t{n});
  if (ec) {
    ClientError e = Error();
    if (ec == asio::error::operation_aborted && cancelled && e && e.Temporary()) {
      // The idle deadline cancelled the read and this write with it: the closing
      // messages may still follow, so write the rest. Only a cancel of our own is
      // retried: a stream that has failed may report its later writes as aborted
      // too, and retrying those would never end.
      size_t skip = 0;
      while (skip < bufs_.size() && n >= bufs_[skip].size()) n -= bufs_[skip++].size();
      bufs_.erase(bufs_.begin(), bufs_.begin() + static_cast<std::ptrdiff_t>(skip));
      if (!bufs_.empty()) {
        bufs_.front() += n;
        writing_ = true;
        transport_->AsyncWrite(bufs_, [self = shared_from_this()](error_code ec, size_t n) {
          self->WriteDone(ec, n);
        });
        return false;
      }
    } else {
      write_failed_ = true;
      SetError(ClientError(ClientError::Kind::kSocket,
                           fmt::format("write tcp {}->{}: {}", local_, peer_, ec.message())));
    }
  }
  write_deadline_ = TimePoint::max();
  out_.clear();
  bufs_.clear();
  return true;
}

bool Client::Writing() {
  std::lock_guard w(write_mu_);
  return writing_;
}

void Client::Progress() {
  if (armed_progress_) {
    armed_progress_ = false;
    progress_.cancel();
  }
}

asio::awaitable<void> Client::Drain() {
  for (;;) {
    Flush();
    if (has_drain_hook.load(std::memory_order_acquire)) {
      DrainHook hook;
      {
        std::lock_guard lock(drain_hook_mu);
        hook = drain_hook;
      }
      if (hook) hook(*this, Writing());
    }
    {
      std::lock_guard w(write_mu_);
      if (!writing_) {
        // No write is under way, so nothing would wake a wait: what another thread
        // queued since the flush above (a bystander's line, written whole by that
        // thread or not) is flushed here by going round again.
        std::lock_guard lock(backlog_mu_);
        if (backlog_.empty()) break;
        continue;
      }
    }
    // A write is under way: its completion (WriteDone, on this loop) wakes this wait.
    armed_progress_ = true;
    progress_.expires_at(TimePoint::max());
    co_await progress_.async_wait(nothrow);
  }
}

void Client::ArmDeadline(TimePoint at) {
  if (at >= armed_) return;
  armed_ = at;
  deadline_.expires_at(at);
  deadline_.async_wait([self = shared_from_this()](error_code ec) { self->OnDeadline(ec); });
}

void Client::OnDeadline(error_code ec) {
  if (ec) return;  // re-armed earlier, or closed
  armed_ = TimePoint::max();
  const TimePoint now = Clock::now();
  bool writing;
  TimePoint write_deadline;
  {
    std::lock_guard w(write_mu_);
    writing = writing_;
    write_deadline = write_deadline_;
  }
  if (writing && now >= write_deadline) {
    SetError(ClientError(ClientError::Kind::kWriteTimeout,
                         fmt::format("write tcp {}->{}: i/o timeout", local_, peer_)));
    transport_->Cancel();
  } else if (writing) {
    ArmDeadline(write_deadline);
  }
  if (reading_ && now >= read_deadline_) {
    read_timed_out_ = true;
    {
      // Cancelling the read cancels a write under way with it.
      std::lock_guard w(write_mu_);
      if (writing_) write_cancelled_ = true;
    }
    transport_->Cancel();
  } else if (reading_) {
    ArmDeadline(read_deadline_);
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
    // The quitting player's last replies may wait for the player file.
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [this](auto handler) {
          auto h = std::make_shared<decltype(handler)>(std::move(handler));
          front_end_->WhenQuiet(
              [h, ex = loop_.Executor()] { asio::post(ex, [h] { std::move (*h)(); }); });
        },
        asio::use_awaitable);
    front_end_.reset();
  }

  // Queued output goes out before the closing messages, so the peer reads everything
  // in the order it was produced and "Bye bye..." last.
  {
    std::lock_guard lock(backlog_mu_);
    closed_ = true;
    if (idle && had_front_end)
      backlog_.push_back(text::Fold("\n", kWidth));  // off the prompt's line
    if (idle) backlog_.push_back(text::Fold(kIdleMessage, kWidth));
    if (busy) backlog_.push_back(text::Fold(kBusyMessage, kWidth));
    backlog_.push_back(text::Fold(kByeMessage, kWidth));
  }
  co_await Drain();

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

  // The closing bytes are written: end our side and close without waiting for the
  // peer. Unread input is dropped first, since closing a socket with input waiting
  // resets the connection and could lose what we wrote.
  deadline_.cancel();
  error_code close_error;
  {
    // No other thread writes to the socket from here on.
    std::lock_guard w(write_mu_);
    write_closed_ = true;
    transport_->DiscardInput();
    transport_->ShutdownSend();
    close_error = transport_->Close();
  }
  if (error_code ec = close_error) {
    VCONN(log_, "error closing connection: {}", ec.message());
  } else {
    VCONN(log_, "connection closed");
  }
  if (leased_) {
    leased_ = false;
    LeaseRelease();
  }
}

void Client::Zero(size_t from, size_t to) noexcept {
  if (to > from) std::memset(buf_.data() + from, 0, to - from);
}

}  // namespace veskar::comms
