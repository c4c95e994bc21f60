// Where the load stands: the zone file and record in hand while the loader and the
// attribute decoders log, kept for tools that say where each warning comes from.
//
// Thread safety: the place is the calling thread's own (each thread that loads has
// one), so a log sink, which runs on the thread that logs, reads the right one.
#pragma once

#include <string>

#include "zones/loader.h"

namespace veskar::zones::internal {

// The calling thread's place, which CurrentPlace reads.
Place& MutablePlace();

// Sets the place to file (its base name) and no record.
void AtFile(std::string file);
// Sets the record of the place, keeping its file; empty for none.
void AtRecord(std::string ref);

}  // namespace veskar::zones::internal
