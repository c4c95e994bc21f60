// The shared logger: the caller formats each line completely and queues it; one writer
// thread takes the whole queue at a time and writes it to standard error.

#include "log/log.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace veskar::log {

namespace {

using namespace std::chrono_literals;

// Bytes of finished lines the queue holds while the writer is busy; a line that would
// go past it is dropped, unless the queue is empty (so a long stack trace still goes).
constexpr size_t kQueueBytes = size_t{1} << 20;
// How long the end of the process waits for the queue to be written.
constexpr auto kLastWait = 1s;

std::atomic<bool> long_format{true};

// Everything the logger keeps. Made once and never destroyed, so neither the writer
// thread nor a thread still logging while the process exits finds it gone.
struct Logger {
  // Guards everything below but the atomics, and serialises whole lines into the queue.
  std::mutex mu;
  Sink sink;    // null means standard error
  Clock clock;  // null means the system clock

  bool started = false;             // the writer thread runs
  bool idle = false;                // the writer waits on wake for lines
  std::condition_variable wake;     // the writer's waker: a line or a drop queued
  std::condition_variable written;  // Flush's waker: the writer finished a batch
  std::string queue;                // finished lines, in order
  uint64_t queue_lines = 0;         // lines in queue
  bool dropping = false;            // the queue was full: drop until the writer takes it
  uint64_t dropped = 0;             // lines dropped since the queue was last taken

  // Lines accepted for standard error, counting one for each report of dropped lines
  // (reserved when the first line is dropped), and lines written or lost to a failed
  // write. Written under mu; read without it when the process is ending.
  std::atomic<uint64_t> accepted{0};
  std::atomic<uint64_t> done{0};
  std::atomic<pthread_t> writer{};  // the writer thread, once started
  std::atomic<std::terminate_handler> next_terminate{nullptr};
};

Logger& L() {
  static Logger* const logger = new Logger;
  return *logger;
}

// The last element of a source file name: "src/log/log.cc" gives "log.cc".
std::string_view BaseName(std::string_view file) {
  size_t slash = file.find_last_of('/');
  return slash == std::string_view::npos ? file : file.substr(slash + 1);
}

// Appends "YYYY/MM/DD HH:MM:SS" (and ".uuuuuu" when micros) in UTC.
void AppendTime(std::string& out, std::chrono::system_clock::time_point now, bool micros) {
  using namespace std::chrono;
  auto us = floor<microseconds>(now);
  auto day = floor<days>(us);
  year_month_day ymd{day};
  hh_mm_ss hms{us - day};
  fmt::format_to(std::back_inserter(out), "{:04}/{:02}/{:02} {:02}:{:02}:{:02}",
                 static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                 static_cast<unsigned>(ymd.day()), hms.hours().count(), hms.minutes().count(),
                 hms.seconds().count());
  if (micros) {
    fmt::format_to(std::back_inserter(out), ".{:06}", hms.subseconds().count());
  }
}

// Appends one whole log line, its newline included, stamped with the clock's time now.
// The caller holds mu.
void AppendLine(Logger& l, std::string& out, std::string_view file, int line,
                std::string_view message) {
  bool long_lines = long_format.load(std::memory_order_relaxed);
  auto now = l.clock ? l.clock() : std::chrono::system_clock::now();
  AppendTime(out, now, long_lines);
  out += ' ';
  if (long_lines) {
    fmt::format_to(std::back_inserter(out), "{}:{}: ", BaseName(file), line);
  }
  out += message;
  if (out.back() != '\n') out += '\n';
}

// Writes all of data to standard error, waiting as long as it takes. Gives up on the
// first error other than an interruption, and returns false: the descriptor is closed,
// or nobody will read the pipe again, and there is nowhere left to report a failing log.
bool WriteStderr(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(STDERR_FILENO, data.data(), data.size());
    if (n >= 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Someone made standard error non-blocking: wait until it takes more.
      pollfd p{STDERR_FILENO, POLLOUT, 0};
      if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
      return false;
    }
    if (errno == EPIPE) {
      // This thread blocks SIGPIPE; take the one the write raised, if the process does
      // not ignore it, so that it is not left pending.
      sigset_t pipe_set;
      sigemptyset(&pipe_set);
      sigaddset(&pipe_set, SIGPIPE);
      timespec zero{};
      sigtimedwait(&pipe_set, nullptr, &zero);
    }
    return false;
  }
  return true;
}

// Writes a batch of whole lines in pieces of whole lines, each at most PIPE_BUF bytes
// where the lines allow. A pipe keeps a write that size in one piece, so another writer
// on the same pipe (another process, a collector's other sources) never puts its bytes
// inside a line shorter than that; a longer line goes in a write of its own. A failed
// write loses the rest of the batch.
void WriteLines(std::string_view batch) {
  while (!batch.empty()) {
    size_t size = batch.size();
    if (size > PIPE_BUF) {
      size_t end = batch.rfind('\n', PIPE_BUF - 1);
      if (end == std::string_view::npos) end = batch.find('\n');
      if (end != std::string_view::npos) size = end + 1;
    }
    if (!WriteStderr(batch.substr(0, size))) return;
    batch.remove_prefix(size);
  }
}

// The writer thread: takes the whole queue, writes it, and waits for more.
void RunWriter() {
  Logger& l = L();
  std::string batch;
  uint64_t batch_lines = 0;
  for (;;) {
    {
      std::unique_lock lock(l.mu);
      l.done.fetch_add(batch_lines, std::memory_order_release);
      l.written.notify_all();
      batch.clear();
      l.idle = true;
      l.wake.wait(lock, [&] { return !l.queue.empty() || l.dropped > 0; });
      l.idle = false;
      // The emptied batch keeps its capacity for the next lines.
      batch.swap(l.queue);
      batch_lines = l.queue_lines;
      l.queue_lines = 0;
      if (l.dropped > 0) {
        // Every line queued was queued before the first drop, so the report stands
        // exactly where lines went missing.
        AppendLine(l, batch, __FILE__, __LINE__,
                   fmt::format("Log queue full: {} {} dropped", l.dropped,
                               l.dropped == 1 ? "line" : "lines"));
        ++batch_lines;
        l.dropped = 0;
        l.dropping = false;
      }
    }
    WriteLines(batch);
  }
}

// Waits, without the lock, up to kLastWait for the writer to write every line accepted
// so far. For the end of the process, where any thread may be holding mu. Returns at
// once on the writer thread itself, which cannot wait for itself.
void LastFlush() {
  Logger& l = L();
  pthread_t writer = l.writer.load(std::memory_order_acquire);
  if (writer == pthread_t{} || pthread_equal(writer, pthread_self())) return;
  uint64_t target = l.accepted.load(std::memory_order_acquire);
  auto deadline = std::chrono::steady_clock::now() + kLastWait;
  while (l.done.load(std::memory_order_acquire) < target &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
}

// std::terminate's handler while the writer runs: the lines logged up to the fault go
// out before the process aborts, as the previous handler then does.
[[noreturn]] void OnTerminate() {
  LastFlush();
  std::terminate_handler next = L().next_terminate.load(std::memory_order_acquire);
  if (next != nullptr) next();
  std::abort();
}

// Signals whose default action ends the process, and which it may get while the queue
// holds lines: std::abort, a crash, or being killed, which is how the server usually
// ends. The first four are also raised by a faulting instruction.
constexpr int kEndingSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
                                  SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// The handler of an ending signal that had its default action: lets the writer write
// the queue (LastFlush only reads atomics and sleeps), then restores the default and
// lets it end the process as it would have. A fault comes back by itself when its
// instruction runs again; any other signal is raised anew, which arrives as soon as
// this handler returns, since the signal is blocked while it runs.
void OnEndingSignal(int sig, siginfo_t* info, void*) {
  int saved_errno = errno;
  LastFlush();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(sig, &default_action, nullptr);
  bool fault = (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) &&
               info != nullptr && info->si_code > 0;
  if (!fault) raise(sig);
  errno = saved_errno;
}

// Takes over the ending signals the process leaves at their default action. One that
// the process handles or ignores itself (or a sanitizer handles) is left alone.
void HandleEndingSignals() {
  for (int sig : kEndingSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0) continue;
    if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_sigaction = OnEndingSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

void OnExit() { Flush(kLastWait); }

// A child made by fork without exec has no writer thread: it starts its own with its
// first line, and the lines its parent had not written yet are the parent's to write.
// The condition variables are made anew, since the parent's writer may have been
// waiting on one and is not in the child.
void LockForFork() { L().mu.lock(); }
void UnlockForFork() { L().mu.unlock(); }
void ResetInChild() {
  Logger& l = L();
  new (&l.wake) std::condition_variable;
  new (&l.written) std::condition_variable;
  l.started = false;
  l.idle = false;
  l.queue.clear();
  l.queue_lines = 0;
  l.dropping = false;
  l.dropped = 0;
  l.accepted.store(0, std::memory_order_relaxed);
  l.done.store(0, std::memory_order_relaxed);
  l.writer.store(pthread_t{}, std::memory_order_relaxed);
  l.mu.unlock();
}

// Starts the writer thread with every signal blocked, so that no signal meant for the
// process is handled on it and a write to a pipe with no reader only fails. The caller
// holds mu.
// When no thread can be made, the lines wait in the queue (dropped once it is full)
// and the next line tries again: logging never throws.
void StartWriter(Logger& l) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  std::thread writer;
  try {
    writer = std::thread(RunWriter);
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!writer.joinable()) return;
  l.started = true;
  l.writer.store(writer.native_handle(), std::memory_order_release);
  writer.detach();

  static std::once_flag hooks;
  std::call_once(hooks, [&l] {
    std::atexit(OnExit);
    l.next_terminate.store(std::set_terminate(OnTerminate), std::memory_order_release);
    HandleEndingSignals();
    pthread_atfork(LockForFork, UnlockForFork, ResetInChild);
  });
}

// Queues one line for standard error, or counts it as dropped while the queue is
// full. The caller holds mu. Returns true when the writer must be woken.
bool Queue(Logger& l, std::string_view file, int line, std::string_view message) {
  if (!l.started) StartWriter(l);
  if (l.dropping) {
    ++l.dropped;
    return false;
  }
  size_t before = l.queue.size();
  AppendLine(l, l.queue, file, line, message);
  if (before > 0 && l.queue.size() > kQueueBytes) {
    l.queue.resize(before);
    l.dropping = true;
    l.dropped = 1;
    // The line that will report the drops.
    l.accepted.fetch_add(1, std::memory_order_release);
    return false;  // The queue holds lines, so the writer is already due.
  }
  ++l.queue_lines;
  l.accepted.fetch_add(1, std::memory_order_release);
  bool wake = l.idle;
  l.idle = false;
  return wake;
}

}  // namespace

void Write(std::string_view file, int line, std::string_view message) {
  Logger& l = L();
  std::unique_lock lock(l.mu);
  if (l.sink) {
    std::string out;
    out.reserve(message.size() + 64);
    AppendLine(l, out, file, line, message);
    l.sink(out);
    return;
  }
  bool wake = Queue(l, file, line, message);
  lock.unlock();
  if (wake) l.wake.notify_one();
}

bool Flush(std::chrono::milliseconds timeout) {
  Logger& l = L();
  std::unique_lock lock(l.mu);
  uint64_t target = l.accepted.load(std::memory_order_relaxed);
  return l.written.wait_for(lock, timeout,
                            [&] { return l.done.load(std::memory_order_relaxed) >= target; });
}

void SetLongFormat(bool long_lines) { long_format.store(long_lines, std::memory_order_relaxed); }

bool LongFormat() { return long_format.load(std::memory_order_relaxed); }

void SetSink(Sink s) {
  Logger& l = L();
  std::lock_guard lock(l.mu);
  l.sink = std::move(s);
}

void SetClock(Clock c) {
  Logger& l = L();
  std::lock_guard lock(l.mu);
  l.clock = std::move(c);
}

void Conn::Write(std::string_view file, int line, std::string_view message) const {
  log::Write(file, line, fmt::format("[{}] {}", seq_, message));
}

}  // namespace veskar::log
