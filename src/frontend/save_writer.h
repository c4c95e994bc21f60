// The player file writers: a fixed set of threads (one per core), apart from the
// loops, that write, sync and rename player files after the commands that
// marshalled them have let go of their world locks, and read the files that logins
// take. The jobs of one account always go to the same writer, in order, so two
// saves of one account are never reordered and a read comes after every write of
// its account submitted before it.
//
// The readers (two threads) run jobs that must not wait for any account's writes:
// a login's password check reads the file as it is on disk (a rename makes every
// version whole) without queueing behind the account's saves.
//
// A job that throws is logged and its failure callback runs in its place; the
// writer goes on with the next job.
//
// Thread safety: every function may be called from any thread; SubmitWrite never
// waits on the disk. Nothing here waits for a job except the test helpers.
#pragma once

#include <functional>
#include <string_view>

namespace veskar::frontend {

// Starts the writers' threads; later calls do nothing. The server calls it at
// start-up, so that no thread is started while players connect. A process that
// never calls it (a test) gets the writers on its first SubmitWrite.
void StartWriters();

// Runs job on the writer of account key, after every job submitted for key before.
// When job (or the test hook before it) throws, the exception is logged and failed
// runs instead; an exception from failed is logged too. Neither may wait for a loop.
void SubmitWrite(std::string_view key, std::function<void()> job,
                 std::function<void()> failed = nullptr);

// Runs job on a reader, in no order with the writers' jobs; key only names the
// account in the log when job throws (then failed runs, as for SubmitWrite).
void SubmitRead(std::string_view key, std::function<void()> job,
                std::function<void()> failed = nullptr);

// For tests only.

// Runs hook before each writer's job (a slow or failing disk: a hook that throws
// fails that job), never before a reader's; null removes it.
void SetBeforeWriteForTesting(std::function<void()> hook);

// Returns once every job (the readers' too) submitted before the call has run.
void WaitWritesForTesting();

}  // namespace veskar::frontend
