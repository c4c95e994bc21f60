#include "zonecheck.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "attr/init.h"
#include "config/config.h"
#include "log/log.h"
#include "zones/loader.h"

namespace veskar::zonecheck {
namespace {

constexpr std::string_view kUsage = "usage: zonecheck DATA_DIR";

// A short log line starts with "YYYY/MM/DD HH:MM:SS ".
constexpr size_t kStampSize = 20;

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
    out << line << "\n";
    if (!zones::IsProgress(line)) ++warnings;
  });
  config::Server.DataDir = dir;
  attr::Init();
  zones::Load();
  log::SetSink(nullptr);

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
