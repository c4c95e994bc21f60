#include "zones/internal/zone_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "config/config.h"
#include "log/log.h"
#include "recordjar/decode/decode.h"
#include "text/text.h"

namespace veskar::zones::internal {
namespace {

namespace decode = recordjar::decode;
namespace fs = std::filesystem;

// The raw value of a field, empty when the record lacks it.
std::string_view Field(const recordjar::Record& r, const std::string& name) {
  auto it = r.find(name);
  return it == r.end() ? std::string_view() : std::string_view(it->second);
}

}  // namespace

std::vector<fs::path> ZoneFiles() {
  fs::path dir = fs::path(config::Server.DataDir) / "zones";
  VLOG("Searching for zones matching: {}", text::QuoteIfUnsafe((dir / "*.vsk").string()));
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    // "*" matches any run of characters, a leading dot or none at all included, so
    // ".vsk" and ".old.vsk" are zone files too.
    if (!p.filename().string().ends_with(".vsk")) continue;
    std::error_code type_ec;
    if (it->is_directory(type_ec)) continue;
    files.push_back(p);
  }
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  return files;
}

std::optional<ZoneFile> ReadZoneFile(const fs::path& path, size_t registered) {
  ZoneFile zone{path.filename().string(), fmt::format("ZONE_{}", registered), "Unknown", {}};

  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    VLOG("Error loading {}: {}", text::QuoteIfUnsafe(zone.file),
         fmt::format("open {}: {}", text::QuoteIfUnsafe(path.string()), std::strerror(errno)));
    return std::nullopt;
  }
  zone.records = recordjar::Read(in, "description");
  in.clear();
  in.close();
  if (in.fail()) {
    VLOG("Error closing {}: {}", text::QuoteIfUnsafe(zone.file),
         fmt::format("close {}: {}", text::QuoteIfUnsafe(path.string()), std::strerror(errno)));
    return std::nullopt;
  }

  if (!zone.records.empty() && zone.records.front().count("ZONE") != 0) {
    const recordjar::Record& header = zone.records.front();
    zone.name = decode::String(Field(header, "ZONE"));
    if (header.count("REF") != 0) {
      // A header with an empty Ref keeps the numbered reference: an empty one could
      // not be named by a zone link.
      std::string r = decode::Keyword(Field(header, "REF"));
      if (!r.empty()) zone.ref = std::move(r);
    }
    if (header.count("DISABLED") != 0 && decode::Boolean(Field(header, "DISABLED"))) {
      VLOG("Disabled {}: {} ({})", text::QuoteIfUnsafe(zone.file), text::QuoteIfUnsafe(zone.name),
           text::QuoteIfUnsafe(zone.ref));
      return std::nullopt;
    }
    zone.records.erase(zone.records.begin());
  }
  if (zone.records.empty()) {
    VLOG("Ignoring empty zone: {}", text::QuoteIfUnsafe(zone.file));
    return std::nullopt;
  }
  return zone;
}

}  // namespace veskar::zones::internal
