#include "comms/line_reader.h"

#include <algorithm>
#include <cstring>
#include <span>

#include <fmt/format.h>

#include "comms/clean.h"
#include "config/config.h"
#include "web/counters.h"

namespace veskar::comms {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

LineReader::LineReader(Transport& transport, DeadlineTimer& deadline, const std::string& local,
                       const std::string& peer)
    : transport_(transport), deadline_(deadline), local_(local), peer_(peer) {
  line_.reserve(kLineBuffer);
}

void LineReader::StartIdleDeadline() { read_deadline_ = Clock::now() + config::Server.IdleTimeout; }

asio::awaitable<LineReader::Status> LineReader::ReadLine(size_t* len, ClientError* err) {
  for (;;) {
    const char* start = buf_.data() + begin_;
    if (const void* lf = std::memchr(start, '\n', end_ - begin_)) {
      *len = static_cast<const char*>(lf) - start + 1;
      co_return Status::kLine;
    }
    if (end_ - begin_ == kLineBuffer) co_return Status::kFull;
    if (!co_await Fill(err)) co_return Status::kFailed;
  }
}

asio::awaitable<bool> LineReader::Fill(ClientError* err) {
  if (begin_ > 0) {
    std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
    Zero(end_ - begin_, end_);
    end_ -= begin_;
    begin_ = 0;
  }
  // A deadline that has passed fails the read before it starts, even with input
  // waiting, so an idle timeout of 0 lets no line through.
  if (read_deadline_ <= Clock::now()) {
    *err = ReadError(ClientError::Kind::kIdle, "i/o timeout");
    co_return false;
  }
  lines_this_turn_ = 0;  // the read below gives the loop's other connections a turn
  reading_ = true;
  read_timed_out_ = false;
  deadline_.Arm(read_deadline_);
  auto [ec, n] = co_await transport_.ReadSome(asio::buffer(buf_.data() + end_, kLineBuffer - end_));
  reading_ = false;
  end_ += n;
  web::counters::Add(web::counters::bytes_in, uint64_t{n});
  if (!ec) co_return true;
  if (ec == asio::error::operation_aborted && read_timed_out_) {
    *err = ReadError(ClientError::Kind::kIdle, "i/o timeout");
  } else if (ec == asio::error::eof) {
    *err = ClientError(ClientError::Kind::kEndOfStream, "EOF");
  } else {
    *err = ReadError(ClientError::Kind::kSocket, ec.message());
  }
  co_return false;
}

asio::awaitable<void> LineReader::Discard() {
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

void LineReader::DropInput() noexcept {
  Zero(begin_, end_);
  begin_ = end_ = 0;
}

std::string& LineReader::TakeLine(size_t len) {
  std::span<char> raw(buf_.data() + begin_, len);
  const size_t n = Clean(raw);
  line_.assign(raw.data(), n);
  Zero(begin_, begin_ + n);
  begin_ += len;
  if (begin_ == end_) begin_ = end_ = 0;
  return line_;
}

std::string& LineReader::EmptyLine() noexcept {
  line_.clear();
  return line_;
}

void LineReader::ClearLine() noexcept {
  std::fill(line_.begin(), line_.end(), '\0');
  line_.clear();
}

bool LineReader::TurnUsed() noexcept {
  // Lines pasted in one go are handled from the buffer without reading, so after a
  // few of them the reader lets the loop's other connections have their turn; a
  // read gives them theirs anyway.
  if (++lines_this_turn_ >= kLinesPerTurn && begin_ != end_) {
    lines_this_turn_ = 0;
    return true;
  }
  return false;
}

bool LineReader::OnDeadline(TimePoint now) {
  if (reading_ && now >= read_deadline_) {
    read_timed_out_ = true;
    return true;
  }
  if (reading_) deadline_.Arm(read_deadline_);
  return false;
}

ClientError LineReader::ReadError(ClientError::Kind kind, std::string_view why) const {
  return ClientError(kind, fmt::format("read tcp {}->{}: {}", local_, peer_, why));
}

void LineReader::Zero(size_t from, size_t to) noexcept {
  if (to > from) std::memset(buf_.data() + from, 0, to - from);
}

}  // namespace veskar::comms
