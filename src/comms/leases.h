// The lease pool: the process-wide count of connections that may be admitted at
// once (Server.MaxPlayers). A client takes one lease when it is set up and gives it
// back when it closes; a client that finds none free tells the peer the server is
// too busy.
//
// Thread safety: every function may be called from any thread; taking a lease never
// waits.
#pragma once

#include <cstdint>

namespace veskar::comms {

// Sizes the pool to n free leases (a negative n admits nobody). Called at start-up,
// before the listener runs, and by tests between connections.
void InitLeases(int64_t n);

// Takes a lease if one is free. Returns true when a lease was taken.
bool LeaseAcquire();

// Gives back a lease taken by LeaseAcquire.
void LeaseRelease();

// The number of leases free now.
int64_t LeasesFree();

}  // namespace veskar::comms
