// Zone files: finding them under the data directory, and reading one into what its
// header says and the records that follow it.
//
// Thread safety: no state of its own; runs on the loading thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "recordjar/recordjar.h"

namespace veskar::zones::internal {

// The zone files: every entry of the folder "zones" under config::Server.DataDir
// whose name ends in ".vsk" and that is a regular file or a link to one (or a link
// that leads nowhere, whose opening then says why), in ascending order of file name.
// Logs the pattern searched, one line for each such entry skipped as not a regular
// file (a directory, a FIFO, ...), and one when the folder exists but cannot be read.
std::vector<std::filesystem::path> ZoneFiles();

// One zone file as read.
struct ZoneFile {
  // The file's base name, which the log lines name.
  std::string file;
  // The header's Ref, or "ZONE_" and the number of zones registered before it.
  std::string ref;
  // The header's Zone, white space trimmed, or "Unknown" without a header.
  std::string name;
  // The records after the header, in file order.
  recordjar::Jar records;
};

// Reads the zone file at path; registered is the number of zones registered so far,
// which numbers a zone without a reference. Never waits on the file: one that is not
// a regular file when opened is refused. Returns nothing, after one log line, when
// the file cannot be opened, read or closed, is disabled or holds no records.
std::optional<ZoneFile> ReadZoneFile(const std::filesystem::path& path, size_t registered);

}  // namespace veskar::zones::internal
