// Process-wide settings, read once from the configuration file at start-up and read
// without locks afterwards.
//
// Thread safety: Load runs on the start-up thread before any other task exists; the
// settings are read-only afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace veskar::config {

using namespace std::chrono_literals;

struct ServerSettings {
  std::string Host = "127.0.0.1";
  std::string Port = "4001";
  std::string Greeting;  // unfolded and colour-converted
  std::chrono::nanoseconds IdleTimeout = 10min;
  int64_t MaxPlayers = 1024;
  bool LogClient = false;
  std::string DataDir = ".";
  bool SetPermissions = false;
  std::string WebHost = "127.0.0.1";  // the address of the web listener
  std::string WebPort;                // its port; empty leaves it off, 0 picks one
  // Further origins ("https://play.example.org") whose pages may open the WebSocket,
  // besides the web listener's own address and port; separated by white space.
  std::vector<std::string> WebOrigins;
  // The web port speaks https and wss instead of http and ws, with TLSCert and TLSKey.
  bool WebTLS = false;
  // A second telnet port speaking TLS, on Host; empty leaves it off, 0 picks one.
  std::string TLSPort;
  // The PEM files of the certificate chain and its key; a relative path
  // is taken from the data directory. Read at start-up and again on SIGHUP.
  std::string TLSCert;
  std::string TLSKey;
};

struct QuotaSettings {
  std::chrono::nanoseconds Window{0};
  std::chrono::nanoseconds Timeout{0};
  std::chrono::nanoseconds Stats{0};
};

struct StatsSettings {
  std::chrono::nanoseconds Rate = 10s;
  bool GC = false;
};

struct InventorySettings {
  int64_t CrowdSize = 10;
};

// How new passwords are stored: a salted SHA-512 digest (the player file as it has
// always been) or an argon2id string, slow to search by design.
enum class HashKind { kSha512, kArgon2id };

struct LoginSettings {
  int64_t AccountLength = 10;
  int64_t PasswordLength = 10;
  int64_t SaltLength = 32;
  // Asks the client not to echo what is typed at the password prompts (telnet's
  // WILL ECHO before each of them, WONT ECHO after the password line).
  bool HidePassword = false;
  // The hash of new passwords; an account stored the other way still logs in, and
  // under kArgon2id a SHA-512 account is rewritten at its next login.
  HashKind PasswordHash = HashKind::kSha512;
  // The argon2id costs: memory in KiB and passes over it.
  int64_t Argon2Memory = 19456;
  int64_t Argon2Time = 2;
  // Login throttling: after FailureLimit wrong passwords for one account, or from one
  // address, within FailureWindow, further tries are answered after a growing delay.
  // 0 (the default) leaves it off.
  int64_t FailureLimit = 0;
  std::chrono::nanoseconds FailureWindow{0};
};

struct DebugSettings {
  bool LongLog = false;
  bool Panic = false;
  bool AllowDump = false;
  bool AllowDebug = false;
  bool Events = false;
  bool Things = false;
  // The account IDs, as typed at login, of the accounts that may use the
  // administrator commands (#DEBUG and the dumps); nobody when empty.
  std::vector<std::string> Admins;
};

inline ServerSettings Server;
inline QuotaSettings Quota;
inline StatsSettings Stats;
inline InventorySettings Inventory;
inline LoginSettings Login;
inline DebugSettings Debug;

// Finds and reads the configuration file named by VESKAR_DIR, logging what it does:
// VESKAR_DIR names a directory holding "config.vsk", a ".vsk" file, or NONE (any case,
// no directory part) for the built-in defaults; unset or empty it is "../data" from the
// working directory. Only the file's first record is used; its free text joins
// Server.Greeting. Sets Server.DataDir to the file's directory and
// Server.SetPermissions from FilesystemCheck, then switches the log to the short
// format unless Debug.LongLog is set. When no file was read every setting keeps its
// default and the log stays long.
void Load();
// Puts every setting back to its built-in default (for tests).
void ResetDefaults();

// The permission check of the data directory: whether a file created in path can be
// given the mode 0660. On failure *error (if not null) holds the reason, for example
// "Cannot set permissions to 0660: 0666". The check file path/check.tmp never remains.
bool FilesystemCheck(const std::string& path, std::string* error);

// Why port cannot be listened on before it is resolved: a number (digits after optional
// white space and sign, as the resolver reads one) outside 0 to 65535 gives
// std::errc::result_out_of_range, since the resolver would keep only its low 16 bits
// (65537 would listen on port 1, -1 on 65535). Anything else, service names included,
// gives no error here and is left to the resolver.
std::error_code PortError(std::string_view port);

// The shared pseudo-random generator, safe from any thread.
void SeedRandom(uint64_t seed);
// A uniform number in [0, n); 0 when n < 1.
int64_t RandomInt(int64_t n);

}  // namespace veskar::config
