#include "attr/inventory.h"

#include <gtest/gtest.h>

namespace veskar::attr {
namespace {}  // namespace
}  // namespace veskar::attr
