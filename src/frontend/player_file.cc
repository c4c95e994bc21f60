#include "frontend/player_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "config/config.h"
#include "frontend/save_writer.h"
#include "ordering/ordering.h"
#include "recordjar/decode/decode.h"
#include "recordjar/encode/encode.h"
#include "runtime/files.h"
#include "text/text.h"
#include "web/counters.h"

namespace veskar::frontend {

namespace {

// The log line goes through the connection's logger when there is one.
void Log(const log::Conn* conn, int line, const std::string& message) {
  if (conn != nullptr) {
    conn->Write(__FILE__, line, message);
  } else {
    log::Write(__FILE__, line, message);
  }
}

std::string ErrnoText(int err) { return std::strerror(err); }

// The ref of a record as the Inventory fields name it.
std::string RecordRef(const recordjar::Record& r) {
  const std::string* ref = FindField(r, "REF");
  return ref ? recordjar::decode::Keyword(*ref) : std::string();
}

// Appends the records of the collectable things in inv, each followed by its own
// contents: enabled things first, then disabled ones.
void AppendCarried(has::Inventory& inv, recordjar::Jar* jar) {
  if (!inv.Found()) return;
  for (const auto& list : {inv.Everything(), inv.Disabled()}) {
    for (const has::ThingPtr& t : list) {
      // What is not collectable stays behind, and with it what it holds.
      if (!t || !t->Collectable()) continue;
      jar->push_back(t->Marshal());
      AppendCarried(has::FindInventory(t), jar);
    }
  }
}

// A key names a file of the players directory and nothing else.
bool ValidKey(std::string_view key) {
  if (key.empty() || key == "." || key == "..") return false;
  return key.find('/') == std::string_view::npos && key.find('\0') == std::string_view::npos;
}

}  // namespace

std::string PlayerPath(std::string_view key, std::string_view ext) {
  std::filesystem::path p(config::Server.DataDir);
  p /= "players";
  p /= std::string(key) + std::string(ext);
  return p.string();
}

const std::string* FindField(const recordjar::Record& record, std::string_view name) {
  if (auto it = record.find(std::string(name)); it != record.end()) return &it->second;
  for (const auto& [field, value] : record) {
    if (text::ToUpper(field) == name) return &value;
  }
  return nullptr;
}

recordjar::Jar PlayerRecords(const recordjar::Record& account, const has::Thing& player) {
  recordjar::Jar jar;
  jar.push_back(account);
  jar.push_back(player.Marshal());
  AppendCarried(has::FindInventory(&player), &jar);
  FixInventories(jar);
  return jar;
}

void FixInventories(recordjar::Jar& jar) {
  std::set<std::string> refs;
  for (const recordjar::Record& r : jar) {
    if (std::string ref = RecordRef(r); !ref.empty()) refs.insert(std::move(ref));
  }
  for (recordjar::Record& r : jar) {
    for (auto& [field, value] : r) {
      if (text::ToUpper(field) != "INVENTORY") continue;
      std::vector<std::string> kept;
      for (std::string& entry : recordjar::decode::KeywordList(value)) {
        std::string_view name = entry;
        if (name.starts_with('!')) name.remove_prefix(1);
        if (refs.contains(std::string(name))) kept.push_back(std::move(entry));
      }
      value = recordjar::encode::KeywordList(kept);
    }
  }
}

std::optional<WriteFailure> ReplaceFile(const std::string& tmp, const std::string& final,
                                        std::string_view data, bool set_mode) {
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return WriteFailure{WriteStep::kCreate, ErrnoText(errno)};
  auto fail = [&](WriteStep step, int err, bool close_fd) {
    if (close_fd) ::close(fd);
    ::unlink(tmp.c_str());
    return WriteFailure{step, ErrnoText(err)};
  };
  if (set_mode && ::fchmod(fd, 0660) != 0) return fail(WriteStep::kMode, errno, true);
  if (!runtime::WriteAll(fd, data)) return fail(WriteStep::kWrite, errno, true);
  // The data must be on disk before the rename makes it the player's file.
  if (::fsync(fd) != 0) return fail(WriteStep::kWrite, errno, true);
  if (::close(fd) != 0) return fail(WriteStep::kWrite, errno, false);
  if (::rename(tmp.c_str(), final.c_str()) != 0) return fail(WriteStep::kRename, errno, false);
  // Make the rename itself durable. The new file is complete and in place by now, so a
  // failure here is not a failed save (the old file is gone either way).
  std::string dir = std::filesystem::path(final).parent_path().string();
  if (dir.empty()) dir = ".";
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return std::nullopt;
}

std::optional<MarshalledPlayer> MarshalPlayer(const recordjar::Record& account, has::Thing& player,
                                              const log::Conn* conn) {
  // Health catches up only when it is looked at: what a player idle since the last
  // prompt has regained is brought up to date first, or the file (and a QUIT, which
  // then stops the regeneration) would lose it.
  has::FindHealth(&player).State();
  player.SaveHooks();
  recordjar::Jar jar = PlayerRecords(account, player);
  const std::string* field = FindField(account, "ACCOUNT");
  MarshalledPlayer m;
  m.key = field ? recordjar::decode::String(*field) : std::string();
  if (!ValidKey(m.key)) {
    // Only a damaged account record gets here; never let it pick another path.
    Log(conn, __LINE__,
        fmt::format("Error saving player: {}, invalid account key {}", PlayerPath(m.key, ".tmp"),
                    text::Quote(m.key)));
    return std::nullopt;
  }
  std::ostringstream out;
  jar.Write(out, "description", ordering::Attributes);
  m.data = std::move(out).str();
  return m;
}

namespace {

// A player file write queued on its account's writer and not yet started: a later
// save of the account replaces its bytes and adds its ticket, so a burst of saves
// costs one write. Every ticket finishes with that write's outcome, in the order
// the saves came.
struct QueuedSave {
  // Guarded by queued_mu while the save is in Queued(); the writer's alone after.
  MarshalledPlayer file;
  std::optional<log::Conn> log;
  std::vector<std::shared_ptr<cmd::SaveTicket>> tickets;
};

std::mutex queued_mu;
// The queued save of each account, until its writer starts it.
std::unordered_map<std::string, std::shared_ptr<QueuedSave>>& Queued() {
  static auto* queued = new std::unordered_map<std::string, std::shared_ptr<QueuedSave>>();
  return *queued;
}

// Takes the queued save q of its account off the map, so that no later save joins
// it; what it holds is its own from then on.
void Unqueue(const std::shared_ptr<QueuedSave>& q) {
  std::lock_guard lock(queued_mu);
  auto it = Queued().find(q->file.key);
  if (it != Queued().end() && it->second == q) Queued().erase(it);
}

void FinishAll(const std::vector<std::shared_ptr<cmd::SaveTicket>>& tickets, bool ok) {
  for (const auto& t : tickets) t->Finish(ok);
}

}  // namespace

std::shared_ptr<cmd::SaveTicket> SavePlayerLater(const recordjar::Record& account,
                                                 has::Thing& player, OrderedOutput& output,
                                                 const log::Conn* conn) {
  std::optional<MarshalledPlayer> m = MarshalPlayer(account, player, conn);
  if (!m) return nullptr;
  auto ticket = std::make_shared<cmd::SaveTicket>();
  output.Expect(ticket);
  std::optional<log::Conn> log;
  if (conn != nullptr) log = *conn;
  std::shared_ptr<QueuedSave> q;
  {
    std::lock_guard lock(queued_mu);
    std::shared_ptr<QueuedSave>& queued = Queued()[m->key];
    if (queued) {
      queued->file.data = std::move(m->data);
      queued->log = log;
      queued->tickets.push_back(std::move(ticket));
      return queued->tickets.back();
    }
    queued = std::make_shared<QueuedSave>();
    queued->file = std::move(*m);
    queued->log = log;
    queued->tickets.push_back(ticket);
    q = queued;
  }
  SubmitWrite(
      q->file.key,
      [q] {
        Unqueue(q);
        FinishAll(q->tickets, WritePlayerFile(q->file, q->log ? &*q->log : nullptr));
      },
      [q] {
        Unqueue(q);
        FinishAll(q->tickets, false);
      });
  return ticket;
}

bool WritePlayerFile(const MarshalledPlayer& m, const log::Conn* conn) {
  const std::string tmp = PlayerPath(m.key, ".tmp");
  const std::string final = PlayerPath(m.key, ".vsk");
  std::optional<WriteFailure> failure =
      ReplaceFile(tmp, final, m.data, config::Server.SetPermissions);
  web::counters::Add(web::counters::saves);
  if (failure) {
    web::counters::Add(web::counters::failed_saves);
    switch (failure->step) {
      case WriteStep::kCreate:
        Log(conn, __LINE__, fmt::format("Error saving player: {}, {}", tmp, failure->error));
        break;
      case WriteStep::kMode:
        Log(conn, __LINE__,
            fmt::format("Error changing save file permissions: {}, {}", tmp, failure->error));
        break;
      case WriteStep::kWrite:
        Log(conn, __LINE__, fmt::format("Error writing save file: {}, {}", tmp, failure->error));
        break;
      case WriteStep::kRename:
        Log(conn, __LINE__,
            fmt::format("Error renaming save file: {}, {}, {}", tmp, final, failure->error));
        break;
    }
    return false;
  }
  Log(conn, __LINE__, fmt::format("Player saved: {}.vsk", m.key));
  return true;
}

bool SavePlayer(const recordjar::Record& account, has::Thing& player, const log::Conn* conn) {
  std::optional<MarshalledPlayer> m = MarshalPlayer(account, player, conn);
  return m && WritePlayerFile(*m, conn);
}

bool SavePlayer(has::Thing& player, const log::Conn* conn) {
  return SavePlayer(has::FindPlayer(&player).MarshalAccount(), player, conn);
}

ReadStatus ReadPlayerFile(std::string_view key, recordjar::Jar* jar) {
  std::string path = PlayerPath(key, ".vsk");
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ReadStatus::kCannotOpen;
  std::string data;
  char chunk[8192];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return ReadStatus::kCannotOpen;
    }
    if (n == 0) break;
    data.append(chunk, static_cast<size_t>(n));
  }
  if (::close(fd) != 0) return ReadStatus::kCannotClose;
  std::istringstream in(std::move(data));
  *jar = recordjar::Read(in, "description");
  return ReadStatus::kRead;
}

}  // namespace veskar::frontend
