#include "comms/client.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/asio.h"

#include "comms/leases.h"
#include "config/config.h"
#include "runtime/stacktrace.h"
#include "runtime/tasks.h"
#include "text/text.h"
#include "web/counters.h"

namespace veskar::comms {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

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

Client::Client(PrivateTag, runtime::Loop& loop, std::unique_ptr<Transport> transport, uint64_t seq)
    : loop_(loop),
      transport_(std::move(transport)),
      log_(log::NewConn(seq)),
      peer_(transport_->PeerAddress()),
      local_(transport_->LocalAddress()),
      deadline_(loop.Context(), *this),
      sender_(*this, loop, *transport_, error_, deadline_, local_, peer_),
      reader_(*transport_, deadline_, local_, peer_) {
  live_clients.fetch_add(1, std::memory_order_relaxed);
}

Client::~Client() { live_clients.fetch_sub(1, std::memory_order_release); }

void Client::Start(runtime::Loop& loop, std::unique_ptr<Transport> transport, uint64_t seq) {
  auto client = std::make_shared<Client>(PrivateTag{}, loop, std::move(transport), seq);
  asio::co_spawn(loop.Executor(), client->Run(client), TaskDone);
}

void Client::SetDrainHookForTesting(DrainHook hook) {
  Sender::SetDrainHookForTesting(std::move(hook));
}

void Client::SetWriteTimeoutForTesting(std::chrono::nanoseconds timeout) {
  Sender::SetWriteTimeoutForTesting(timeout);
}

ClientError Client::Error() const { return error_.Get(); }

void Client::SetError(ClientError e) { error_.Set(std::move(e)); }

size_t Client::Write(std::string_view data) {
  if (error_.Has()) return 0;
  // Each entry is folded here, on the writer's thread and outside every lock, so the
  // queue holds the bytes that go out and the flush only hands them to the socket.
  return AfterQueue(sender_.Queue(text::Fold(data, kWidth))) ? data.size() : 0;
}

size_t Client::WriteShared(const has::SharedText& text, std::string_view tail) {
  std::string_view block = text.Text();
  // Folding the block and the tail apart gives the bytes of folding them together only
  // when the block ends a line and the tail is on a line of its own; anything else is
  // joined and written as one.
  if (block.empty() || block.back() != '\n' || tail.find('\n') != std::string_view::npos) {
    return has::Writer::WriteShared(text, tail);
  }
  if (error_.Has()) return 0;
  const bool wrap = text::FoldWraps(block.size() + tail.size(), kWidth);
  const int key = kWidth * 2 + (wrap ? 1 : 0);
  std::shared_ptr<const std::string> folded = text.Layout(key);
  if (folded == nullptr) {
    folded = std::make_shared<const std::string>(text::FoldAs(block, kWidth, wrap));
    text.KeepLayout(key, folded);
  }
  // The tail is folded alone, into a string the thread keeps, and the entry keeps it
  // in place when it is short: a prompt costs no allocation.
  thread_local std::string tail_folded;
  tail_folded.clear();
  text::AppendFoldAs(tail_folded, tail, kWidth, wrap);
  const size_t n = block.size() + tail.size();
  Entry entry(std::move(folded), tail_folded);
  if (tail_folded.capacity() > kScratchKept) std::string().swap(tail_folded);
  return AfterQueue(sender_.Queue(std::move(entry))) ? n : 0;
}

bool Client::AfterQueue(Sender::Queued queued) {
  if (queued == Sender::Queued::kClosed) return false;
  // The reader writes its line's output itself once the front end returns, in one
  // write with the prompt. parsing_ is read only on the loop that owns it.
  const bool own_line = loop_.InThisThread() && parsing_;
  if (own_line && pushed_) written_after_push_ = true;
  if (queued == Sender::Queued::kFlushDue && !own_line) {
    if (InLineScope()) {
      FlushAfterLine(shared_from_this());
    } else {
      AskLoop();
    }
  }
  return true;
}

void Client::Push() {
  if (!loop_.InThisThread() || !parsing_ || !transport_->Pushes()) return;
  Flush();
  pushed_ = true;
}

void Client::AskLoop() { AskLoopToFlush(loop_, shared_from_this()); }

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
  front_end_->SetResumer([self = weak_from_this()](const std::function<bool()>& work) {
    if (std::shared_ptr<Client> c = self.lock()) c->Resumed(work);
  });
  if (config::Server.LogClient) VCONN(log_, "connection from {}", peer_);
  ParseLine(reader_.EmptyLine());
}

asio::awaitable<void> Client::Process() {
  while (!Error()) {
    reader_.StartIdleDeadline();
    size_t len = 0;
    ClientError err;
    switch (co_await reader_.ReadLine(&len, &err)) {
      case LineReader::Status::kFull:
        co_await reader_.Discard();
        Write(kTooMuch);
        Flush();
        break;
      case LineReader::Status::kFailed:
        reader_.DropInput();
        SetError(std::move(err));
        break;
      case LineReader::Status::kLine: {
        // Lines pasted in one go wait here while the peer reads their output, so
        // that the queue drops output only behind a peer that does not read.
        if (sender_.Writing()) {
          if (sender_.Behind()) co_await sender_.Drain();
          if (Error()) break;
        }
        ParseLine(reader_.TakeLine(len));
        reader_.ClearLine();
        if (reader_.TurnUsed()) co_await asio::post(loop_.Executor(), asio::use_awaitable);
        break;
      }
    }
  }
}

void Client::ParseLine(std::string& line) {
  RunFrontEnd([&] { return front_end_->Parse(line); });
}

void Client::Resumed(const std::function<bool()>& work) {
  RunFrontEnd(work);
  if (Error()) {
    // The reader is parked on its read (or behind a write, which the cancel makes
    // retry): the cancelled read wakes it to close the connection.
    sender_.CancelWithRead();
    transport_->Cancel();
  }
}

void Client::RunFrontEnd(const std::function<bool()>& work) {
  // The other clients that the line gives output to (the bystanders of a command)
  // are written once this reader's own reply has gone out, by this thread itself:
  // asking their loops to write would wake each of those loops, which costs more
  // than the write.
  LineScope scope;
  parsing_ = true;
  try {
    if (!work()) SetError(ClientError(ClientError::Kind::kFrontEndClosed, "frontend closed"));
  } catch (...) {
    Panicked();
  }
  parsing_ = false;
  Flush();
  // Output written after a push would wait under Nagle's algorithm for the peer to
  // acknowledge the part pushed, and a peer with nothing to send delays that.
  if (std::exchange(written_after_push_, false)) transport_->PushNow();
  pushed_ = false;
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

void Client::OnDeadline() {
  const DeadlineTimer::TimePoint now = Clock::now();
  sender_.OnDeadline(now);
  if (reader_.OnDeadline(now)) {
    // Cancelling the read cancels a write under way with it.
    sender_.CancelWithRead();
    transport_->Cancel();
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
  std::vector<std::string> last;
  if (idle && had_front_end) last.push_back(text::Fold("\n", kWidth));  // off the prompt's line
  if (idle) last.push_back(text::Fold(kIdleMessage, kWidth));
  if (busy) last.push_back(text::Fold(kBusyMessage, kWidth));
  last.push_back(text::Fold(kByeMessage, kWidth));
  sender_.CloseQueue(std::move(last));
  co_await sender_.Drain();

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
  deadline_.Cancel();
  if (error_code ec = sender_.CloseTransport()) {
    VCONN(log_, "error closing connection: {}", ec.message());
  } else {
    VCONN(log_, "connection closed");
  }
  if (leased_) {
    leased_ = false;
    LeaseRelease();
  }
}

}  // namespace veskar::comms
