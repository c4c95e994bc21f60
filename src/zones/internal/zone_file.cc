#include "zones/internal/zone_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>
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

// What a directory entry that is not a regular file is, for the line that skips it.
const char* KindOf(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory:
      return "a directory";
    case fs::file_type::fifo:
      return "a FIFO";
    case fs::file_type::socket:
      return "a socket";
    case fs::file_type::character:
      return "a character device";
    case fs::file_type::block:
      return "a block device";
    default:
      return "an unknown kind of file";
  }
}

// Reads the whole of the regular file at path into *content. Never waits: the file is
// opened without blocking, so a FIFO put there after the folder was listed is refused
// rather than waited on. Returns the error text ("open path: reason") on failure.
std::optional<std::string> ReadRegularFile(const fs::path& path, std::string* content) {
  auto failed = [&](const char* op, int err) {
    return fmt::format("{} {}: {}", op, text::QuoteIfUnsafe(path.string()), std::strerror(err));
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failed("open", errno);
  struct stat st;
  int err = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (err != 0) {
    ::close(fd);
    return failed("open", err);
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return failed("read", err);
    }
    if (n == 0) break;
    content->append(buf, static_cast<size_t>(n));
  }
  if (::close(fd) != 0) return failed("close", errno);
  return std::nullopt;
}

}  // namespace

std::vector<fs::path> ZoneFiles() {
  fs::path dir = fs::path(config::Server.DataDir) / "zones";
  VLOG("Searching for zones matching: {}", text::QuoteIfUnsafe((dir / "*.vsk").string()));
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    // "*" matches any run of characters, a leading dot or none at all included, so
    // ".vsk" and ".old.vsk" are zone files too.
    if (it->path().filename().string().ends_with(".vsk")) entries.push_back(*it);
  }
  // A folder that cannot be read loads nothing, which is no error for the server (the
  // void stands in), but the operator learns why. A missing folder is a world with no
  // zone files, as before.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    VLOG("Error reading zones folder {}: {}", text::QuoteIfUnsafe(dir.string()), ec.message());
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : entries) {
    // Only a regular file (or a link to one) is a zone: opening a FIFO would wait for
    // a writer for ever, and a directory holds no records. A link that leads nowhere
    // stays, so that opening it says why.
    std::error_code type_ec;
    fs::file_status st = entry.status(type_ec);
    if (!type_ec && !fs::is_regular_file(st)) {
      VLOG("Ignoring {}: not a regular file ({})",
           text::QuoteIfUnsafe(entry.path().filename().string()), KindOf(st.type()));
      continue;
    }
    files.push_back(entry.path());
  }
  return files;
}

std::optional<ZoneFile> ReadZoneFile(const fs::path& path, size_t registered) {
  ZoneFile zone{path.filename().string(), fmt::format("ZONE_{}", registered), "Unknown", {}};

  std::string content;
  if (std::optional<std::string> error = ReadRegularFile(path, &content)) {
    VLOG("Error {} {}: {}", error->starts_with("close ") ? "closing" : "loading",
         text::QuoteIfUnsafe(zone.file), *error);
    return std::nullopt;
  }
  std::istringstream in(std::move(content));
  zone.records = recordjar::Read(in, "description");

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
