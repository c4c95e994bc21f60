// zonecheck: loads the zones of a data directory as the server does at start-up (the
// same zone library: preprocessor, loader and linker, with every attribute registered)
// but starts no listener and runs no event, prints the loader's log lines, and tells
// by its exit status whether any of them was a warning. Usable in a world's CI.
//
// A warning is every line the load logs that is not one of the loader's progress lines
// (the zone being searched for, loaded or disabled, and the passes over each zone), so
// a warning added to the loader or to an attribute's decoder counts without any change
// here. Each warning is printed after the place the load stood at ("a.vsk [L1]: ..."
// with the file and the record's Ref, or just "a.vsk: ..."), without the blanks around
// it.
// Two faults of the whole world are warnings too: a zone reference that two files
// share (the later zone replaces the earlier, which is lost) and a world with no start
// location.
//
// Thread safety: Run is for the program's main thread; it loads the world once.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace veskar::zonecheck {

// Runs the tool with args, the command line without the program name (one argument:
// the data directory, whose "zones" folder is read). The log lines go to out, without
// their time stamps; the verdict and usage errors go to err. Returns 0 when no warning
// was logged, 1 when one was (or no zone loaded at all), 2 for a bad command line.
int Run(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace veskar::zonecheck
