#include "message/buffer.h"

#include <sched.h>

#include <mutex>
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

void Buffer::AppendParts(std::initializer_list<std::string_view> texts) {
  if (silent_) return;
  if (count_ > 0) {
    if (!buf_.empty() && buf_.back() != '\n') buf_ += ' ';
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
  if (!b.empty() && !b.starts_with('\x1b') && !b.starts_with("\n\x1b")) {
    buf_.insert(0, kReset);
  }
  if (count_ > 0) buf_ += '\n';
  return true;
}

void Buffer::Clear() noexcept {
  buf_.clear();
  count_ = 0;
}

void Buffer::Reset() noexcept {
  Clear();
  omit_lf_ = false;
  silent_ = false;
}

namespace {

// The free buffers. A plain locked stack: it is held only to move one pointer.
struct Pool {
  std::mutex mu;
  size_t capacity = 0;          // guarded by mu
  std::vector<BufferPtr> free;  // guarded by mu
};

Pool& ThePool() {
  static Pool* pool = new Pool();  // never destroyed: buffers are released until exit
  return *pool;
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
  Pool& pool = ThePool();
  {
    std::lock_guard lock(pool.mu);
    pool.capacity = capacity;
    if (pool.free.size() > capacity) pool.free.resize(capacity);
    pool.free.reserve(capacity);
  }
  VLOG("Allocated pool for {} buffers", capacity);
}

size_t PoolCapacity() {
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mu);
  return pool.capacity;
}

BufferPtr AcquireBuffer() {
  Pool& pool = ThePool();
  BufferPtr b;
  {
    std::lock_guard lock(pool.mu);
    if (!pool.free.empty()) {
      b = std::move(pool.free.back());
      pool.free.pop_back();
    }
  }
  if (!b) return std::make_unique<Buffer>();
  b->Reset();
  return b;
}

void ReleaseBuffer(BufferPtr b) {
  if (!b) return;
  Pool& pool = ThePool();
  std::lock_guard lock(pool.mu);
  if (pool.free.size() < pool.capacity) pool.free.push_back(std::move(b));
  // Otherwise b is dropped here.
}

}  // namespace veskar::message
