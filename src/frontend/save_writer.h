// The player file writers: a fixed set of threads (one per core), apart from the
// loops, that write, sync and rename player files after the commands that
// marshalled them have let go of their world locks. The jobs of one account always
// go to the same writer, in order, so two saves of one account are never reordered.
//
// Thread safety: every function may be called from any thread; SubmitWrite never
// waits on the disk, WaitWrites only for the jobs of its account.
#pragma once

#include <functional>
#include <string_view>

namespace veskar::frontend {

// Runs job on the writer of account key, after every job submitted for key before.
void SubmitWrite(std::string_view key, std::function<void()> job);

// Returns once every job submitted for key before the call has run; at once when
// none is under way, which is the common case. It may wait for the disk.
void WaitWrites(std::string_view key);

// For tests only.

// Runs hook before each job (a slow disk); null removes it.
void SetBeforeWriteForTesting(std::function<void()> hook);

// Returns once every job submitted before the call has run.
void WaitWritesForTesting();

// How many callers wait in WaitWrites now.
int WaitingForTesting();

}  // namespace veskar::frontend
