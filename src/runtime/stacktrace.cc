// The throw hook: this file defines __cxa_throw, which the C++ run-time calls for
// every throw expression. Because the program's own definition comes first in the
// dynamic linker's search order, it also sees the throws inside libstdc++ (at(),
// stoi ...). It records the stack and passes the throw on to the next definition
// (the sanitizers' interceptor when there is one, else libstdc++'s).
#include "runtime/stacktrace.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <typeinfo>

#include <fmt/format.h>

// The symbols are looked up by the linked back end (libbacktrace, from the DWARF
// debug information), not by code compiled into this file.
#define BOOST_STACKTRACE_LINK
#include <boost/stacktrace.hpp>

namespace veskar::runtime {
namespace {

// Frames kept per throw; deeper stacks lose their outermost frames.
constexpr std::size_t kFrames = 64;
// Throws remembered per thread: enough for an exception that is caught while
// another one is in flight, or thrown again from a catch block.
constexpr std::size_t kRing = 4;

// The stack of one throw. Plain data, so the thread_local ring below needs no
// constructor and costs nothing on threads that never throw.
struct ThrowRecord {
  const void* object;               // the thrown object, as passed to __cxa_throw
  const std::type_info* type;       // its type, to tell a reused address apart
  const void* frames[kFrames + 1];  // return addresses, ended by a null entry
};

thread_local ThrowRecord throws[kRing];
thread_local unsigned next_throw;

using ThrowFunc = void (*)(void*, std::type_info*, void (*)(void*));

// The definition of __cxa_throw that ours hides.
ThrowFunc NextThrow() {
  static const ThrowFunc next = reinterpret_cast<ThrowFunc>(dlsym(RTLD_NEXT, "__cxa_throw"));
  return next;
}

// Makes NextThrow resolve before main, so the first throw of a thread pays nothing.
[[maybe_unused]] const ThrowFunc resolved_early = NextThrow();

// One line per frame: " 3# function at file:line". The addresses are return
// addresses; one byte back is the call itself, which matters when the call is the
// last instruction of a function (a call that never returns, such as a throw).
std::string Render(const void* const* frames) {
  std::string out;
  for (std::size_t i = 0; i < kFrames && frames[i] != nullptr; ++i) {
    boost::stacktrace::frame f(static_cast<const char*>(frames[i]) - 1);
    out += fmt::format("{:2}# {}\n", i, boost::stacktrace::to_string(f));
  }
  if (out.empty()) out = "(no stack trace)\n";
  return out;
}

// The record of the exception now being handled on this thread, or null.
const ThrowRecord* FindCurrent() {
  std::exception_ptr current = std::current_exception();
  if (!current) return nullptr;
  // libstdc++'s exception_ptr is one pointer to the thrown object.
  static_assert(sizeof(current) == sizeof(void*));
  const void* object;
  std::memcpy(&object, static_cast<const void*>(&current), sizeof object);
  const std::type_info* type = abi::__cxa_current_exception_type();
  for (std::size_t i = 1; i <= kRing; ++i) {
    const ThrowRecord& r = throws[(next_throw - i) % kRing];
    if (r.object == object && r.type == type) return &r;
  }
  return nullptr;
}

}  // namespace

BOOST_NOINLINE std::string CurrentTrace() {
  const void* frames[kFrames + 1];
  boost::stacktrace::safe_dump_to(1, frames, sizeof frames);
  return Render(frames);
}

BOOST_NOINLINE std::string ExceptionTrace() {
  const ThrowRecord* r = FindCurrent();
  if (r != nullptr) return Render(r->frames);
  const void* frames[kFrames + 1];
  boost::stacktrace::safe_dump_to(1, frames, sizeof frames);
  return Render(frames);
}

std::string ExceptionMessage() {
  std::exception_ptr current = std::current_exception();
  if (!current) return "no exception";
  // rethrow_exception raises the same object again without a new throw
  // expression, so the hook records nothing here.
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) return "exception of unknown type";
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    return std::string("exception of type ") + (status == 0 ? name.get() : type->name());
  }
}

}  // namespace veskar::runtime

namespace __cxxabiv1 {

// Records the stack of every throw (its return addresses only: about as costly as the
// unwinding the throw itself does) and throws.
extern "C" void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
  using veskar::runtime::kFrames;
  using veskar::runtime::kRing;
  veskar::runtime::ThrowRecord& r = veskar::runtime::throws[veskar::runtime::next_throw++ % kRing];
  r.object = object;
  r.type = type;
  // Skips this function, so the first frame is the one with the throw expression.
  boost::stacktrace::safe_dump_to(1, r.frames, sizeof r.frames);
  veskar::runtime::NextThrow()(object, type, destroy);
  __builtin_unreachable();
}

}  // namespace __cxxabiv1
