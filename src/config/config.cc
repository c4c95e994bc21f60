// Loading of the configuration file and the shared pseudo-random generator.

#include "config/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "log/log.h"
#include "recordjar/decode/decode.h"
#include "recordjar/recordjar.h"
#include "text/text.h"

namespace veskar::config {

namespace {

namespace fs = std::filesystem;
namespace decode = recordjar::decode;

// The fixed number of connections one address may make in a quota window.
constexpr int kQuotaConnections = 4;

// The longest salt an account is given: far more than a salt needs to be unique.
constexpr int64_t kMaxSaltLength = 1024;

// The record field that receives the configuration's free text.
constexpr std::string_view kFreeTextField = "server.greeting";

// Values that come from outside the program (the environment, the file, paths made from
// them) are logged as they are when plain, and quoted otherwise: a line feed in one
// cannot forge a log line, and escape bytes never reach the operator's terminal.

// "op "path": reason", the text of a failed file operation.
std::string OsError(std::string_view op, const std::string& path, int err) {
  return fmt::format("{} {}: {}", op, text::QuoteIfUnsafe(path),
                     std::generic_category().message(err));
}

// An open configuration file, read whole: configuration files are small.
struct ConfigFile {
  std::string path;  // absolute
  std::string content;
};

// The outcome of locating the configuration file: a file, no file (NONE) or an error.
struct Located {
  std::optional<ConfigFile> file;
  std::string error;  // empty unless locating or opening failed
};

// Reads the whole of the file at path, or returns the error text.
std::optional<std::string> ReadFile(const std::string& path, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = OsError("open", path, errno);
    return std::nullopt;
  }
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    // A directory opens on this platform but holds no configuration: say so plainly.
    ::close(fd);
    *error = OsError("read", path, EISDIR);
    return std::nullopt;
  }
  std::string content;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = OsError("read", path, errno);
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

// Locates and opens the configuration file named by VESKAR_DIR.
Located OpenConfig() {
  const char* env = std::getenv("VESKAR_DIR");
  std::string value = env ? env : "";
  if (!value.empty()) VLOG("Found environment variable VESKAR_DIR={}", text::QuoteIfUnsafe(value));

  // The directory part keeps its trailing separator; the final element follows it.
  size_t slash = value.find_last_of('/');
  std::string dir = slash == std::string::npos ? "" : value.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? value : value.substr(slash + 1);

  if (dir.empty() && text::ToUpper(file) == "NONE") return {};

  // Only a final element ending exactly in ".vsk" names a file; anything else is a
  // directory that holds config.vsk.
  if (!file.empty()) {
    size_t dot = file.find_last_of('.');
    std::string_view ext = dot == std::string::npos ? "" : std::string_view(file).substr(dot);
    if (ext != ".vsk") {
      dir = (fs::path(dir) / file).string();
      file.clear();
    }
  }

  if (file.empty()) file = "config.vsk";
  fs::path joined = dir.empty() ? fs::path("..") / "data" / file : fs::path(dir) / file;
  if (!joined.is_absolute()) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return {std::nullopt, fmt::format("getwd: {}", ec.message())};
    joined = cwd / joined;
  }
  std::string path = joined.lexically_normal().string();

  std::string error;
  std::optional<std::string> content = ReadFile(path, &error);
  if (!content) return {std::nullopt, error};
  VLOG("Found configuration file: {}", text::QuoteIfUnsafe(path));
  return {ConfigFile{path, std::move(*content)}, ""};
}

// "sha512" or "argon2id" in any case; anything else is logged and gives sha512, so
// that a typing error never leaves passwords stored in an unknown way.
HashKind DecodePasswordHash(std::string_view value) {
  std::string word = text::ToUpper(decode::String(value));
  if (word == "ARGON2ID") return HashKind::kArgon2id;
  if (word != "SHA512") {
    VLOG("Unknown password hash {}, using sha512.", text::Quote(decode::String(value)));
  }
  return HashKind::kSha512;
}

// One row of the key table: applies a raw value to its setting.
using Apply = std::function<void(std::string_view value)>;

// The keys of the configuration file, upper-cased, and what each one sets.
const std::map<std::string, Apply, std::less<>>& KeyTable() {
  static const auto* table = new std::map<std::string, Apply, std::less<>>{
      {"SERVER.HOST", [](std::string_view v) { Server.Host = decode::String(v); }},
      {"SERVER.PORT", [](std::string_view v) { Server.Port = decode::String(v); }},
      {"SERVER.GREETING",
       [](std::string_view v) {
         Server.Greeting = text::Colorize(text::Unfold(decode::Bytes(v)));
       }},
      {"SERVER.IDLETIMEOUT", [](std::string_view v) { Server.IdleTimeout = decode::Duration(v); }},
      {"SERVER.MAXPLAYERS", [](std::string_view v) { Server.MaxPlayers = decode::Integer(v); }},
      {"SERVER.LOGCLIENT", [](std::string_view v) { Server.LogClient = decode::Boolean(v); }},
      {"SERVER.WEBHOST", [](std::string_view v) { Server.WebHost = decode::String(v); }},
      {"SERVER.WEBPORT", [](std::string_view v) { Server.WebPort = decode::String(v); }},
      // An origin holds colons ("https://host:8443"): the list is separated by white
      // space, not by the usual ":".
      {"SERVER.WEBORIGINS",
       [](std::string_view v) {
         Server.WebOrigins.clear();
         for (std::string_view origin : text::Fields(v)) Server.WebOrigins.emplace_back(origin);
       }},
      {"SERVER.WEBTLS", [](std::string_view v) { Server.WebTLS = decode::Boolean(v); }},
      {"SERVER.TLSPORT", [](std::string_view v) { Server.TLSPort = decode::String(v); }},
      {"SERVER.TLSCERT", [](std::string_view v) { Server.TLSCert = decode::String(v); }},
      {"SERVER.TLSKEY", [](std::string_view v) { Server.TLSKey = decode::String(v); }},
      {"QUOTA.WINDOW", [](std::string_view v) { Quota.Window = decode::Duration(v); }},
      {"QUOTA.TIMEOUT", [](std::string_view v) { Quota.Timeout = decode::Duration(v); }},
      {"QUOTA.STATS", [](std::string_view v) { Quota.Stats = decode::Duration(v); }},
      {"STATS.RATE", [](std::string_view v) { Stats.Rate = decode::Duration(v); }},
      {"STATS.GC", [](std::string_view v) { Stats.GC = decode::Boolean(v); }},
      {"INVENTORY.CROWDSIZE", [](std::string_view v) { Inventory.CrowdSize = decode::Integer(v); }},
      {"LOGIN.ACCOUNTLENGTH", [](std::string_view v) { Login.AccountLength = decode::Integer(v); }},
      {"LOGIN.PASSWORDLENGTH",
       [](std::string_view v) { Login.PasswordLength = decode::Integer(v); }},
      {"LOGIN.SALTLENGTH", [](std::string_view v) { Login.SaltLength = decode::Integer(v); }},
      {"LOGIN.HIDEPASSWORD", [](std::string_view v) { Login.HidePassword = decode::Boolean(v); }},
      {"LOGIN.PASSWORDHASH",
       [](std::string_view v) { Login.PasswordHash = DecodePasswordHash(v); }},
      {"LOGIN.ARGON2MEMORY", [](std::string_view v) { Login.Argon2Memory = decode::Integer(v); }},
      {"LOGIN.ARGON2TIME", [](std::string_view v) { Login.Argon2Time = decode::Integer(v); }},
      {"LOGIN.FAILURELIMIT", [](std::string_view v) { Login.FailureLimit = decode::Integer(v); }},
      {"LOGIN.FAILUREWINDOW",
       [](std::string_view v) { Login.FailureWindow = decode::Duration(v); }},
      {"DEBUG.LONGLOG", [](std::string_view v) { Debug.LongLog = decode::Boolean(v); }},
      {"DEBUG.PANIC", [](std::string_view v) { Debug.Panic = decode::Boolean(v); }},
      {"DEBUG.ALLOWDUMP", [](std::string_view v) { Debug.AllowDump = decode::Boolean(v); }},
      {"DEBUG.ALLOWDEBUG", [](std::string_view v) { Debug.AllowDebug = decode::Boolean(v); }},
      {"DEBUG.EVENTS", [](std::string_view v) { Debug.Events = decode::Boolean(v); }},
      {"DEBUG.THINGS", [](std::string_view v) { Debug.Things = decode::Boolean(v); }},
      {"DEBUG.ADMINS", [](std::string_view v) { Debug.Admins = decode::StringList(v); }},
  };
  return *table;
}

// Applies every field of the first record to the settings.
void ApplyRecord(const recordjar::Record& record) {
  // Fields are applied in name order so that repeated runs log alike.
  std::vector<const recordjar::Record::value_type*> fields;
  for (const auto& field : record) fields.push_back(&field);
  std::sort(fields.begin(), fields.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });

  const auto& table = KeyTable();
  for (const auto* field : fields) {
    auto row = table.find(field->first);
    if (row == table.end()) {
      VLOG("Unknown setting {}: {}", text::QuoteIfUnsafe(field->first),
           text::QuoteIfUnsafe(field->second));
      continue;
    }
    row->second(field->second);
  }

  // A negative count cannot size the lease pool or the message buffer pool; it is
  // taken as 0, which admits nobody, as an unparsable count does.
  if (Server.MaxPlayers < 0) {
    VLOG("Server.MaxPlayers is negative ({}), using 0: no players will be admitted.",
         Server.MaxPlayers);
    Server.MaxPlayers = 0;
  }
  // Every new account draws a salt of this many bytes and its player file keeps it, so
  // an absurd length would end each account creation in a failed allocation.
  if (Login.SaltLength > kMaxSaltLength) {
    VLOG("Login.SaltLength is too large ({}), using {}.", Login.SaltLength, kMaxSaltLength);
    Login.SaltLength = kMaxSaltLength;
  }
}

// Logs how the per-address connection quota is set.
void LogQuota() {
  if (Quota.Window == Quota.Window.zero()) {
    VLOG("IP connection quotas are disabled.");
    return;
  }
  if (Quota.Timeout != Quota.Timeout.zero()) {
    VLOG("Per IP connection quota is {} in {}, reset after {}.", kQuotaConnections,
         text::DurationString(Quota.Window), text::DurationString(Quota.Timeout));
  } else {
    VLOG("Per IP connection quota is {} in {}, reset after no connections for {}.",
         kQuotaConnections, text::DurationString(Quota.Window), text::DurationString(Quota.Window));
  }
  if (Quota.Stats != Quota.Stats.zero()) {
    VLOG("Minimum quota statistics logging period is {}.", text::DurationString(Quota.Stats));
  } else {
    VLOG("Quota statistics logging disabled.");
  }
}

// Guards generator.
std::mutex random_mu;
std::mt19937_64 generator;  // Guarded by random_mu.

}  // namespace

void Load() {
  Located located = OpenConfig();
  if (!located.error.empty()) {
    VLOG("Configuration file error: {}", located.error);
    return;
  }
  if (!located.file) {
    VLOG("No configuration file used. Using defaults.");
    return;
  }

  Server.DataDir = fs::path(located.file->path).parent_path().string();
  VLOG("Loading: {}", text::QuoteIfUnsafe(located.file->path));
  std::istringstream in(std::move(located.file->content));
  recordjar::Jar jar = recordjar::Read(in, kFreeTextField);

  // A file without any record (empty, or only comments) is a file without settings:
  // it still fixes the data directory and the checks below run as usual.
  if (!jar.empty()) ApplyRecord(jar.front());

  VLOG("Data Path: {}", text::QuoteIfUnsafe(Server.DataDir));
  std::string error;
  Server.SetPermissions = FilesystemCheck(Server.DataDir, &error);
  VLOG("Set permissions on player account files: {}", Server.SetPermissions);
  if (!error.empty()) VLOG("Error checking permissions, {}", error);

  LogQuota();

  if (!Debug.LongLog) {
    log::SetLongFormat(false);
    VLOG("Switching to short log format.");
  }
}

void ResetDefaults() {
  Server = ServerSettings{};
  Quota = QuotaSettings{};
  Stats = StatsSettings{};
  Inventory = InventorySettings{};
  Login = LoginSettings{};
  Debug = DebugSettings{};
}

bool FilesystemCheck(const std::string& path, std::string* error) {
  const std::string check = (fs::path(path) / "check.tmp").string();
  auto fail = [&](std::string text) {
    ::unlink(check.c_str());  // The check file never remains; errors here are moot.
    if (error) *error = std::move(text);
    return false;
  };
  if (error) error->clear();

  if (::unlink(check.c_str()) != 0 && errno != ENOENT) return fail(OsError("remove", check, errno));
  int fd = ::open(check.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(OsError("open", check, errno));
  if (::fchmod(fd, 0660) != 0) {
    int err = errno;
    ::close(fd);
    return fail(OsError("chmod", check, err));
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return fail(OsError("stat", check, err));
  }
  if (::close(fd) != 0) return fail(OsError("close", check, errno));
  if ((st.st_mode & 0777) != 0660) {
    return fail(fmt::format("Cannot set permissions to 0660: 0{:o}", st.st_mode & 07777));
  }
  ::unlink(check.c_str());
  return true;
}

std::error_code PortError(std::string_view port) {
  size_t i = 0;
  while (i < port.size() && (port[i] == ' ' || (port[i] >= '\t' && port[i] <= '\r'))) ++i;
  bool negative = i < port.size() && port[i] == '-';
  if (i < port.size() && (port[i] == '-' || port[i] == '+')) ++i;
  std::string_view digits = port.substr(i);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return {};
  }
  while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
  bool zero = digits == "0";
  if (digits.size() > 5 || (negative && !zero) || std::stoul(std::string(digits)) > 65535) {
    return std::make_error_code(std::errc::result_out_of_range);
  }
  return {};
}

void SeedRandom(uint64_t seed) {
  std::lock_guard lock(random_mu);
  generator.seed(seed);
}

int64_t RandomInt(int64_t n) {
  if (n < 1) return 0;
  std::lock_guard lock(random_mu);
  return std::uniform_int_distribution<int64_t>(0, n - 1)(generator);
}

}  // namespace veskar::config
