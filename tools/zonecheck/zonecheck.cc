#include "zonecheck.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "attr/init.h"
#include "attr/start.h"
#include "config/config.h"
#include "log/log.h"
#include "text/text.h"
#include "zones/loader.h"

namespace veskar::zonecheck {
namespace {

constexpr std::string_view kUsage = "usage: zonecheck DATA_DIR";

// A short log line starts with "YYYY/MM/DD HH:MM:SS ".
constexpr size_t kStampSize = 20;

// "file [REF]: ", "file: " or nothing, as much of the place as is known.
std::string PlacePrefix(const zones::Place& place) {
  if (place.file.empty()) return "";
  std::string prefix = text::QuoteIfUnsafe(place.file);
  if (!place.ref.empty()) prefix += " [" + text::QuoteIfUnsafe(place.ref) + "]";
  return prefix + ": ";
}

// The faults of the world as a whole that no single line of the load shows: a zone
// lost to a later one with the same reference (the server keeps the later one), and
// no start location, which leaves nowhere to enter the game. Prints one line for
// each and returns how many there were.
int CheckWorld(std::ostream& out) {
  int warnings = 0;
  std::vector<const zones::Zone*> zones;
  for (const auto& [ref, zone] : zones::Zones()) zones.push_back(&zone);
  std::sort(zones.begin(), zones.end(),
            [](const zones::Zone* a, const zones::Zone* b) { return a->ref < b->ref; });
  for (const zones::Zone* zone : zones) {
    for (const std::string& lost : zone->replaced) {
      out << text::QuoteIfUnsafe(zone->file) << ": Zone reference "
          << text::QuoteIfUnsafe(zone->ref) << " repeats that of " << text::QuoteIfUnsafe(lost)
          << ", whose zone is lost\n";
      ++warnings;
    }
  }
  if (attr::StartCount() == 0) {
    out << "No start location: no player can enter the game\n";
    ++warnings;
  }
  return warnings;
}

}  // namespace

int Run(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1 || args[0].empty() || args[0].front() == '-') {
    err << kUsage << "\n";
    return 2;
  }
  const std::string& dir = args[0];
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    err << "zonecheck: " << dir << " is not a directory\n";
    return 2;
  }

  int warnings = 0;
  log::SetLongFormat(false);
  log::SetSink([&](std::string_view line) {
    if (line.size() >= kStampSize) line.remove_prefix(kStampSize);
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (zones::IsProgress(line)) {
      out << line << "\n";
      return;
    }
    ++warnings;
    // The place replaces the loader's indentation, and trailing blanks (a zone link's
    // line ends with one) are dropped.
    while (line.starts_with(' ')) line.remove_prefix(1);
    while (line.ends_with(' ')) line.remove_suffix(1);
    out << PlacePrefix(zones::CurrentPlace()) << line << "\n";
  });
  config::Server.DataDir = dir;
  attr::Init();
  zones::Load();
  log::SetSink(nullptr);
  warnings += CheckWorld(out);

  // Without a single zone the loader makes the void: fine for a server, but a world
  // that loads nothing is broken.
  const zones::ZoneMap& loaded = zones::Zones();
  if (loaded.size() == 1 && loaded.count("VOID") == 1) {
    err << "zonecheck: no zone loaded from " << (std::filesystem::path(dir) / "zones").string()
        << "\n";
    return 1;
  }
  if (warnings > 0) {
    err << "zonecheck: " << warnings << (warnings == 1 ? " warning" : " warnings") << "\n";
    return 1;
  }
  err << "zonecheck: no warnings\n";
  return 0;
}

}  // namespace veskar::zonecheck
