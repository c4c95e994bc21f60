#include "message/buffer.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "config/config.h"
#include "log/log.h"

namespace veskar::message {

bool Buffer::OmitLF(bool omit) noexcept {
  bool old = omit_lf_;
  omit_lf_ = omit;
  return old;
}

bool Buffer::Silent(bool silent) noexcept {
  bool old = silent_;
  silent_ = silent;
  return old;
}

void Buffer::SendParts(std::string_view colour, std::initializer_list<std::string_view> texts) {
  if (silent_) return;
  if (count_ > 0 || !omit_lf_) buf_ += '\n';
  buf_ += colour;
  for (std::string_view t : texts) buf_ += t;
  ++count_;
}

void Buffer::SendLater(std::shared_ptr<has::Later> later) {
  if (silent_) return;
  if (count_ > 0 || !omit_lf_) buf_ += '\n';
  holds_.push_back({buf_.size(), std::move(later)});
  ++count_;
}

void Buffer::AppendParts(std::initializer_list<std::string_view> texts) {
  if (silent_) return;
  if (count_ > 0) {
    // A message still to come has text, and it ends with none of its line feeds.
    const bool after_later = !holds_.empty() && holds_.back().at == buf_.size();
    if (after_later || (!buf_.empty() && buf_.back() != '\n')) buf_ += ' ';
  } else {
    if (!omit_lf_) buf_ += '\n';
    count_ = 1;
  }
  for (std::string_view t : texts) buf_ += t;
}

bool Buffer::Prepare() {
  if (count_ == 0 && !omit_lf_) {
    Clear();
    return false;
  }
  std::string_view b = buf_;
  // A message still to come starts with its colour.
  const bool later_first = !holds_.empty() && (holds_.front().at == 0 ||
                                               (holds_.front().at == 1 && b.starts_with('\n')));
  if (!b.empty() && !later_first && !b.starts_with('\x1b') && !b.starts_with("\n\x1b")) {
    buf_.insert(0, kReset);
    for (Hold& h : holds_) h.at += kReset.size();
  }
  if (count_ > 0) buf_ += '\n';
  if (!holds_.empty()) {
    segments_.clear();
    const std::string_view text = buf_;
    size_t from = 0;
    for (const Hold& h : holds_) {
      if (h.at > from) segments_.push_back({text.substr(from, h.at - from), nullptr});
      segments_.push_back({{}, h.later});
      from = h.at;
    }
    if (from < text.size()) segments_.push_back({text.substr(from), nullptr});
  }
  return true;
}

void Buffer::Clear() noexcept {
  buf_.clear();
  count_ = 0;
  holds_.clear();
  segments_.clear();
}

void Buffer::Reset() noexcept {
  Clear();
  omit_lf_ = false;
  silent_ = false;
}

namespace {

// The free buffers: each thread keeps its own stack, so that the loops never meet
// on a lock to take or give back a buffer (a command takes three or more). The
// pool's bound holds across the stacks: a thread claims room for a few buffers at a
// time from the shared count and gives back what it has too much of, so the
// buffers kept and the room claimed never add up to more than the capacity.
constexpr size_t kBatch = 8;          // room claimed from the shared count at a time
constexpr size_t kMost = 2 * kBatch;  // room a thread keeps unused before giving back

struct Pool {
  std::atomic<size_t> capacity{0};  // the bound
  std::atomic<size_t> held{0};      // buffers kept plus room claimed, over all threads
};

Pool& ThePool() {
  static Pool* pool = new Pool();  // never destroyed: buffers are released until exit
  return *pool;
}

// Claims room for up to want buffers; returns how many were granted.
size_t Claim(size_t want) {
  Pool& pool = ThePool();
  size_t held = pool.held.load(std::memory_order_relaxed);
  for (;;) {
    const size_t capacity = pool.capacity.load(std::memory_order_relaxed);
    if (held >= capacity) return 0;
    const size_t n = std::min(want, capacity - held);
    if (pool.held.compare_exchange_weak(held, held + n, std::memory_order_relaxed)) return n;
  }
}

void GiveBack(size_t n) {
  if (n > 0) ThePool().held.fetch_sub(n, std::memory_order_relaxed);
}

// One thread's share of the pool.
struct Local {
  std::vector<BufferPtr> free;  // buffers ready for reuse
  size_t room = 0;              // claimed room not holding a buffer
  ~Local() { GiveBack(free.size() + room); }
};

Local& ThisThread() {
  thread_local Local local;
  return local;
}

// The processors this process may run on.
size_t Processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    if (int n = CPU_COUNT(&set); n > 0) return static_cast<size_t>(n);
  }
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

}  // namespace

void Init() {
  int64_t players = config::Server.MaxPlayers > 0 ? config::Server.MaxPlayers : 0;
  size_t capacity = static_cast<size_t>(players / 128) * 4 * Processors();
  // Buffers are made as they are needed, so a large capacity costs nothing until a
  // crowd uses it. What this thread keeps goes back first, so the new bound holds.
  Local& local = ThisThread();
  GiveBack(local.free.size() + local.room);
  local.free.clear();
  local.room = 0;
  ThePool().capacity.store(capacity, std::memory_order_relaxed);
  VLOG("Allocated pool for {} buffers", capacity);
}

size_t PoolCapacity() { return ThePool().capacity.load(std::memory_order_relaxed); }

BufferPtr AcquireBuffer() {
  Local& local = ThisThread();
  if (local.free.empty()) return std::make_unique<Buffer>();
  BufferPtr b = std::move(local.free.back());
  local.free.pop_back();
  if (++local.room > kMost) {
    GiveBack(local.room - kBatch);
    local.room = kBatch;
  }
  b->Reset();
  return b;
}

void ReleaseBuffer(BufferPtr b) {
  if (!b) return;
  Local& local = ThisThread();
  if (local.room == 0) local.room = Claim(kBatch);
  if (local.room == 0) return;  // the pool is full: b is dropped here
  --local.room;
  local.free.push_back(std::move(b));
}

}  // namespace veskar::message
