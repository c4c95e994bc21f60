// The zone preprocessor: expands "@REF" references inside the field values of one
// zone file's records. A reference is replaced by the value of the same-named field
// of the record whose REF it names ('Vetoes: @GUARD : DROP→No.' takes GUARD's
// vetoes), so authors can share descriptions, exits, vetoes and the like between
// records. Problems (missing records or fields, loops, references inside REF fields)
// are logged and the reference is replaced by nothing; nothing is ever fatal.
// References are followed without recursion, so chains of any depth expand, and
// expansion is held to 64 KiB per value and 16 MiB per zone: a reference that would
// pass either is dropped with a log line.
//
// Thread safety: PreProcessor keeps no state between calls and may run on several
// threads at once on different records; the records themselves are not locked.
#pragma once

#include <span>

#include "recordjar/recordjar.h"

namespace veskar::zones {

// Expands every "@REF" reference in the records of one zone (the zone header
// excluded), changing the records in place. References are matched against the
// records' REF fields case-insensitively and resolve only within these records.
// Each problem writes one log line and removes the offending reference.
void PreProcessor(std::span<recordjar::Record> records);

}  // namespace veskar::zones
