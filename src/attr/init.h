// Start-up of the attribute package: registers every kind's record field names (and
// any richer absent values) before the first record is read.
//
// Thread safety: call once on the start-up thread before other tasks exist; later
// calls do nothing.
#pragma once

namespace veskar::attr {

void Init();

}  // namespace veskar::attr
