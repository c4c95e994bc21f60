// Ring: the connection history of one network address, a fixed ring of four
// timestamps (nanoseconds since the Unix epoch). The values stored are expiry times:
// the time of a connection plus the quota window, or the end of a ban.
//
// Two 8-bit counters that wrap at 256 address the slots (counter AND 3). The live
// elements sit in the slots from start + 1 up to end: start + 1 holds the newest
// element (First), end the oldest (Last).
//
// Thread safety: none; a ring belongs to the listener's quota.
#pragma once

#include <array>
#include <cstdint>

namespace veskar::comms {

class Ring {
 public:
  // The number of timestamps a ring holds.
  static constexpr int kCapacity = 4;

  // Whether the ring holds no element.
  bool Empty() const noexcept { return start_ == end_; }
  // The number of elements held, 0 to 4.
  int Len() const noexcept { return static_cast<uint8_t>(end_ - start_); }
  // Whether the ring holds four elements.
  bool Full() const noexcept { return Len() == kCapacity; }

  // The newest element, or 0 when the ring is empty.
  int64_t First() const noexcept {
    return Empty() ? 0 : slots_[static_cast<uint8_t>(start_ + 1) & 3];
  }
  // The oldest element, or 0 when the ring is empty.
  int64_t Last() const noexcept { return Empty() ? 0 : slots_[end_ & 3]; }

  // Adds v as the newest element. On a full ring the oldest element is dropped first,
  // so the ring never claims more than four elements.
  void Unshift(int64_t v) noexcept {
    if (Full()) Popd();
    slots_[start_ & 3] = v;
    --start_;
  }
  // Drops the oldest element; no effect on an empty ring.
  void Popd() noexcept {
    if (!Empty()) --end_;
  }
  // Overwrite the newest or the oldest element; no effect on an empty ring.
  void FirstReplace(int64_t v) noexcept {
    if (!Empty()) slots_[static_cast<uint8_t>(start_ + 1) & 3] = v;
  }
  void LastReplace(int64_t v) noexcept {
    if (!Empty()) slots_[end_ & 3] = v;
  }

 private:
  std::array<int64_t, kCapacity> slots_{};
  uint8_t start_ = 0;  // the slot the next Unshift fills
  uint8_t end_ = 0;    // the slot of the oldest element
};

}  // namespace veskar::comms
