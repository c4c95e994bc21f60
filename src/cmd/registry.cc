#include "cmd/registry.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "text/text.h"

namespace veskar::cmd {
namespace {

class Func final : public Handler {
 public:
  explicit Func(HandlerFunc f) : f_(std::move(f)) {}
  void Process(State& s) const override { f_(s); }

 private:
  HandlerFunc f_;
};

struct Hash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct Registry {
  // Every handler ever registered, kept for the life of the process (a replaced
  // handler may still be running a command in a test).
  std::vector<std::unique_ptr<const Handler>> owned;
  std::unordered_map<std::string, const Handler*, Hash, std::equal_to<>> handlers;
};

// Made on first use, so registrations from any file's static initialisers find it
// ready; never destroyed, as commands may run until the process ends.
Registry& TheRegistry() {
  static Registry* registry = new Registry();
  return *registry;
}

}  // namespace

void AddHandler(std::unique_ptr<const Handler> h, std::initializer_list<std::string_view> words) {
  if (h == nullptr) return;
  Registry& r = TheRegistry();
  r.owned.push_back(std::move(h));
  const Handler* p = r.owned.back().get();
  for (std::string_view w : words) r.handlers.insert_or_assign(text::ToUpper(w), p);
}

void AddHandler(HandlerFunc f, std::initializer_list<std::string_view> words) {
  if (!f) return;
  AddHandler(std::make_unique<Func>(std::move(f)), words);
}

const Handler* FindHandler(std::string_view word) {
  const Registry& r = TheRegistry();
  auto it = r.handlers.find(word);
  return it != r.handlers.end() ? it->second : nullptr;
}

std::vector<std::string> Words() {
  std::vector<std::string> words;
  for (const auto& [w, h] : TheRegistry().handlers) words.push_back(w);
  std::sort(words.begin(), words.end());
  return words;
}

RegistryRestorer::RegistryRestorer() {
  for (const auto& [w, h] : TheRegistry().handlers) saved_.emplace_back(w, h);
}

RegistryRestorer::~RegistryRestorer() {
  Registry& r = TheRegistry();
  r.handlers.clear();
  for (auto& [w, h] : saved_) r.handlers.emplace(std::move(w), h);
}

}  // namespace veskar::cmd
