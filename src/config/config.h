// Process-wide settings, read once from the configuration file at start-up and read
// without locks afterwards.
//
// Thread safety: Load runs on the start-up thread before any other task exists; the
// settings are read-only afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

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

struct LoginSettings {
  int64_t AccountLength = 10;
  int64_t PasswordLength = 10;
  int64_t SaltLength = 32;
};

struct DebugSettings {
  bool LongLog = false;
  bool Panic = false;
  bool AllowDump = false;
  bool AllowDebug = false;
  bool Events = false;
  bool Things = false;
};

inline ServerSettings Server;
inline QuotaSettings Quota;
inline StatsSettings Stats;
inline InventorySettings Inventory;
inline LoginSettings Login;
inline DebugSettings Debug;

// Finds and reads the configuration file named by VESKAR_DIR, logging what it does.
void Load();
// Puts every setting back to its built-in default (for tests).
void ResetDefaults();

// The shared pseudo-random generator, safe from any thread.
void SeedRandom(uint64_t seed);
// A uniform number in [0, n); 0 when n < 1.
int64_t RandomInt(int64_t n);

}  // namespace veskar::config
