// The abstract interface through which all code sees a world object.
#pragma once

#include <memory>

namespace veskar::has {

class Thing;
// Things are shared: an event or a connection may hold one past its Free.
using ThingPtr = std::shared_ptr<Thing>;

}  // namespace veskar::has
