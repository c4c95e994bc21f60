// The command registry: the handler of every command word.
//
// A command lives in one file of its own under src/cmd and registers itself there
// with one line at namespace scope:
//
//   namespace {
//   class Look final : public cmd::Handler {
//    public:
//     void Process(cmd::State& s) const override;
//   };
//   }  // namespace
//   VESKAR_COMMAND(Look, "L", "LOOK");
//
// The registration runs while the program starts, before main; the library is linked
// whole (see CMakeLists.txt), so no command file is left out for want of a reference.
//
// Thread safety: the registry is written only before the program's tasks start (by
// the registrations, cmd::Init or a test's set-up) and read without a lock afterwards.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veskar::cmd {

class State;

// A command. Handlers are stateless: one object may serve several words and several
// tasks at once, so Process keeps everything it needs in the State.
//
// The contract of every handler:
// 1. It reads s.Cmd(), s.Words() and s.Input(), and the world through s.Actor(),
//    s.Where() and what they lead to.
// 2. Before it touches or reports on an inventory it does not hold (s.CanLock), it
//    calls s.AddLock for each one it is missing and returns at once, with no effect
//    on the world and no message written. The command then runs again from the start
//    with the larger set of locks.
// 3. It writes its replies into s.Msg() and never to a connection.
// 4. It calls s.SetOk() when it did what was asked.
// It never calls Parse or Script (the locks it runs under are not re-entrant); a
// command that runs another uses the nested forms of State (ScriptAll and so on).
class Handler {
 public:
  virtual ~Handler() = default;
  // Runs the command described by s.
  virtual void Process(State& s) const = 0;
};

// A handler made of a function (for small commands and tests).
using HandlerFunc = std::function<void(State& s)>;

// Registers h under each word, upper-cased (Unicode upper case). A later
// registration of a word replaces the earlier one. The registry keeps h for the rest
// of the process. Start-up only.
void AddHandler(std::unique_ptr<const Handler> h, std::initializer_list<std::string_view> words);
void AddHandler(HandlerFunc f, std::initializer_list<std::string_view> words);

// The handler registered under the upper-case word, or null.
const Handler* FindHandler(std::string_view word);

// Every registered word, the empty one included, sorted in byte order.
std::vector<std::string> Words();

// For tests: keeps the words registered when it is made and, when it goes, gives
// every word back the handler it had then and drops the words registered since, so
// a test's own commands (and stand-ins for real ones) do not outlive it. The
// handlers themselves stay with the registry for the rest of the process.
class RegistryRestorer {
 public:
  RegistryRestorer();
  ~RegistryRestorer();
  RegistryRestorer(const RegistryRestorer&) = delete;
  RegistryRestorer& operator=(const RegistryRestorer&) = delete;

 private:
  std::vector<std::pair<std::string, const Handler*>> saved_;
};

// What VESKAR_COMMAND declares: registers a new T under the words when the program
// starts.
class Registration {
 public:
  Registration(std::unique_ptr<const Handler> h, std::initializer_list<std::string_view> words) {
    AddHandler(std::move(h), words);
  }
};

}  // namespace veskar::cmd

// Registers the handler class Type under the given words, at namespace scope in the
// command's own file: VESKAR_COMMAND(Look, "L", "LOOK");
#define VESKAR_COMMAND(Type, ...)                                                        \
  [[maybe_unused]] static const ::veskar::cmd::Registration veskar_cmd_register_##Type { \
    std::make_unique<Type>(), { __VA_ARGS__ }                                            \
  }
