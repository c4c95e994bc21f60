#include "attr/internal/brl.h"

#include "attr/internal/ids.h"

namespace veskar::attr::internal {

BRL::BRL() : id_(NextLockID()) {}

}  // namespace veskar::attr::internal
