// The process-wide generators of UIDs and lock IDs, and the count of live things.
//
// Thread safety: every function may be called from any thread; each value is handed
// out once (atomic counters).
#pragma once

#include <cstdint>
#include <string>

namespace veskar::attr::internal {

// The next UID: "#UID-" and a counter from 0 in upper-case base 36.
std::string NextUID();
// The UID text of counter value n ("#UID-A" for 10).
std::string UIDText(uint64_t n);
// The next lock ID: a counter from 0, one per BRL.
uint64_t NextLockID();

// The live-thing counter (things with a UID that have not been freed).
void AddThingCount(int64_t delta);

}  // namespace veskar::attr::internal
