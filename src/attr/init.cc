#include "attr/init.h"

#include <mutex>

#include "attr/internal/registry.h"
#include "attr/inventory.h"
#include "attr/locate.h"

namespace veskar::attr {

void Init() {
  static std::once_flag once;
  std::call_once(once, [] {
    // One line per kind: its class and the field names it is read from.
    internal::Register<Inventory>({"INVENTORY", "INV"});
    internal::Register<Locate>({"LOCATE"});
  });
}

}  // namespace veskar::attr
