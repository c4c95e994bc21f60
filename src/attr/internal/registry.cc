/*
 * Keeps one map for the whole process, built on first use, which AddMarshaler fills under
 * upper-cased names and Marshalers exposes read-only.
 */
#include "attr/internal/registry.h"

#include "text/text.h"

namespace veskar::attr::internal {
namespace {

Registry& Mutable() {
  static Registry registry;
  return registry;
}

}  // namespace

void AddMarshaler(Unmarshaler u, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) Mutable()[text::ToUpper(name)] = u;
}

const Registry& Marshalers() { return Mutable(); }

}  // namespace veskar::attr::internal
