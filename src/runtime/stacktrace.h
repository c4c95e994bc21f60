// Stack traces for the logs of tasks that fail: the trace of the place where an
// exception was thrown, read at the place where it is caught, and the trace of the
// current call stack.
//
// Every throw on a thread records the raw return addresses of its stack (no
// allocation, no symbol lookup) in a small per-thread ring, keyed by the thrown
// object; the symbols are looked up only when a trace is asked for.
//
// Thread safety: every function may be called from any thread; each sees the throws
// of its own thread only.
#pragma once

#include <string>

namespace veskar::runtime {

// The call stack of the place where the exception now being handled was thrown,
// one frame per line ("  3# veskar::event::Deliver(...) at src/event/event.cc:120").
// Falls back to CurrentTrace() when no exception is being handled, or when the
// exception was thrown on another thread or so long ago that its record is gone.
// Call it inside a catch block.
std::string ExceptionTrace();

// The call stack of the caller, in the same form as ExceptionTrace().
std::string CurrentTrace();

// A short description of the exception now being handled: what() for a
// std::exception, otherwise "exception of type T" with the demangled type name.
// "no exception" when none is being handled.
std::string ExceptionMessage();

}  // namespace veskar::runtime
