// The one io_context that every connection, timer and event of the server runs on,
// and the pool of threads (one per core) that runs it.
//
// Thread safety: Context may be used from any thread; StartPool and StopPool are
// called by the start-up thread (or a test) only.
#pragma once

#include <boost/asio/io_context.hpp>

#include "runtime/asio.h"

namespace veskar::runtime {

// The shared io_context. It is kept alive by a work guard while the pool runs.
asio::io_context& Context();

// Starts threads threads (0: one per core) running Context(). Returns at once; a
// second call while running does nothing.
void StartPool(unsigned threads = 0);

// Stops the io_context, joins the pool and makes Context() ready to run again.
void StopPool();

}  // namespace veskar::runtime
