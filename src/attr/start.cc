/*
 * Keeps a mutex-guarded list of live Starts and picks one at random as a place to enter. NewStart
 * appends to the list, and Copy and Decode go through it; Free and the destructor both take the
 * entry out. PickStart turns the chosen Start into the inventory of its parent thing.
 */
#include "attr/start.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "config/config.h"
#include "has/thing.h"
#include "text/tree/tree.h"

namespace veskar::attr {
namespace {

// The registry: every live Start, in order of creation.
struct Registry {
  std::mutex mu;
  std::vector<const Start*> starts;  // guarded by mu
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // never destroyed: Starts may outlive statics
  return *registry;
}

void Register(const Start* s) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mu);
  r.starts.push_back(s);
}

void Unregister(const Start* s) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mu);
  // Finding nothing is normal: after Free has removed the entry, the destructor searches again and
  // must change nothing.
  auto it = std::find(r.starts.begin(), r.starts.end(), s);
  if (it != r.starts.end()) r.starts.erase(it);
}

}  // namespace

std::unique_ptr<Start> NewStart() {
  auto s = std::make_unique<Start>();
  Register(s.get());
  return s;
}

Start::~Start() { Unregister(this); }

has::AttributePtr Start::Decode(std::string_view) { return NewStart(); }

has::Inventory* PickStart() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mu);
  if (r.starts.empty()) return nullptr;
  const Start* s =
      r.starts[static_cast<size_t>(config::RandomInt(static_cast<int64_t>(r.starts.size())))];
  // The lock is still held here, which keeps s alive: its destructor needs the same lock to
  // unregister.
  has::Inventory& inv = has::FindInventory(s->Parent());
  return inv.Found() ? &inv : nullptr;
}

size_t StartCount() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mu);
  return r.starts.size();
}

has::Inventory* Start::Pick() const { return PickStart(); }

has::AttributePtr Start::Copy() const { return NewStart(); }

text::tree::Node* Start::Dump(text::tree::Node* node) const { return node->Append("{}", Header()); }

void Start::Free() {
  // The entry goes first, so PickStart cannot choose a Start whose parent Free has already
  // cleared.
  Unregister(this);
  attr::Attribute::Free();
}

std::pair<std::string, std::string> Start::Marshal() const { return {"start", ""}; }

AbsentStart& TheAbsentStart() {
  static AbsentStart absent;
  return absent;
}

}  // namespace veskar::attr
