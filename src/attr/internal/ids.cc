#include "attr/internal/ids.h"

#include <atomic>

#include "attr/thing.h"

namespace veskar::attr {
namespace {

std::atomic<uint64_t> next_uid{0};
std::atomic<uint64_t> next_lock_id{0};
std::atomic<uint64_t> thing_count{0};

}  // namespace

uint64_t ThingCount() { return thing_count.load(std::memory_order_relaxed); }

namespace internal {

std::string UIDText(uint64_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  char buf[16];  // 64 bits are at most 13 base-36 digits
  char* p = buf + sizeof(buf);
  do {
    *--p = kDigits[n % 36];
    n /= 36;
  } while (n != 0);
  return "#UID-" + std::string(p, buf + sizeof(buf));
}

std::string NextUID() { return UIDText(next_uid.fetch_add(1, std::memory_order_relaxed)); }

uint64_t NextLockID() { return next_lock_id.fetch_add(1, std::memory_order_relaxed); }

void AddThingCount(int64_t delta) {
  thing_count.fetch_add(static_cast<uint64_t>(delta), std::memory_order_relaxed);
}

}  // namespace internal
}  // namespace veskar::attr
