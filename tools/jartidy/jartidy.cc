#include "jartidy.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "flags/flags.h"
#include "ordering/ordering.h"
#include "recordjar/recordjar.h"

namespace veskar::jartidy {

const char kUsage[] =
    "Usage: jartidy [-t freetext_field] [-i file] [-o file]\n"
    "\n"
    "  -i file\n"
    "    \tInput file to read (default stdin)\n"
    "  -o file\n"
    "    \tOutput file to write (default stdout)\n"
    "  -t fieldname\n"
    "    \tThe fieldname of the free text section. (default \"description\")\n"
    "\n"
    "The output file may be the same as the input file, resulting in the original\n"
    "file being overwritten.\n"
    "\n"
    "A regular file with a single link is then written to a new file beside it,\n"
    "which replaces it only once complete. Any other file (one with several hard links,\n"
    "one beside which no new file can be made, a FIFO or device) is written over in\n"
    "place and given its old content back if the new one cannot be written whole.\n"
    "Hang-up, interrupt, quit and terminate signals wait until the file is whole.\n"
    "Only a kill that cannot be caught (kill -9, a crash) during the write costs\n"
    "something: a new file beside the input is left behind (.FILE.jartidy-XXXXXX,\n"
    "the input intact), and a file written in place is left half written: keep a\n"
    "copy of such a file.\n"
    "\n"
    "                                  * !WARNING! *\n"
    "\n"
    "All comments will be stripped from the output file. In addition all string\n"
    "lists will be collapsed. For example:\n"
    "\n"
    "  OnAction: N\n"
    "          : S\n"
    "          : E\n"
    "          : W\n"
    "\n"
    "Will be re-written in the output file as:\n"
    "\n"
    "  Onaction: N : S : E : W\n"
    "\n"
    "Camel cased field names, e.g OnAction, will be title cased, e.g. Onaction.\n"
    "\n"
    "Last of all, named free text fields, e.g. Description, will be turned into free\n"
    "text sections.\n"
    "\n"
    "You have been warned!\n";

namespace {

// The parsed command line.
struct Options {
  std::string freetext = "description";
  std::optional<std::string> input;
  std::optional<std::string> output;
};

// Parses the options into *opts.
flags::Parsed ParseArgs(std::span<const std::string> args, Options* opts, std::string* error) {
  return flags::Parse(
      args, [](const std::string& name) { return name == "t" || name == "i" || name == "o"; },
      [opts](const std::string& name, const std::string& value, std::string*) {
        if (name == "t") opts->freetext = value;
        if (name == "i") opts->input = value;
        if (name == "o") opts->output = value;
        return true;
      },
      error);
}

std::string ErrnoText(int err) { return std::generic_category().message(err); }

// An error in the form "op path: reason".
std::string PathError(std::string_view op, const std::string& path, int err) {
  return std::string(op) + " " + path + ": " + ErrnoText(err);
}

// Reads the whole file at path into *data; false with *error set if it cannot be opened
// or read.
bool ReadFile(const std::string& path, std::string* data, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = PathError("open", path, errno);
    return false;
  }
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // A file that cannot be read (a directory, a failing disk) must not pass for an
      // empty one: that would empty the output.
      *error = PathError("read", path, errno);
      ::close(fd);
      return false;
    }
    data->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// Writes all of data to fd.
bool WriteAll(int fd, std::string_view data, int* err) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Whether the output path names the file that was read.
bool SameFile(const std::string& input, const std::string& output) {
  struct stat in_st, out_st;
  if (::stat(input.c_str(), &in_st) != 0 || ::stat(output.c_str(), &out_st) != 0) return false;
  return in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino;
}

// Writes data to path, created if absent (read and write for everyone, less the umask)
// and truncated.
bool WriteFile(const std::string& path, std::string_view data, std::string* error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = PathError("open", path, errno);
    return false;
  }
  int err = 0;
  bool ok = WriteAll(fd, data, &err);
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) *error = PathError("write", path, err);
  return ok;
}

// Holds back, on the calling thread, the signals that end a process and can be caught
// (hang-up, interrupt, quit, terminate) while a rewrite is under way: one that arrives
// mid-write ends the process only once the file is whole again and no new file is
// left beside it, when the guard ends and the signal is delivered.
class HoldSignals {
 public:
  HoldSignals() {
    sigset_t set;
    ::sigemptyset(&set);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) ::sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~HoldSignals() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  HoldSignals(const HoldSignals&) = delete;
  HoldSignals& operator=(const HoldSignals&) = delete;

 private:
  sigset_t old_;
};

// Makes the temporary file of an in-place rewrite: mkstemp unless a test says otherwise.
TempFileMaker& TempMaker() {
  static TempFileMaker maker;
  return maker;
}

int MakeTemp(std::string* templ) {
  const TempFileMaker& maker = TempMaker();
  return maker ? maker(templ) : ::mkstemp(templ->data());
}

// Writes all of data to fd from offset 0 on, then cuts the file to its length, and syncs
// it.
bool OverwriteAll(int fd, std::string_view data, int* err) {
  off_t offset = 0;
  while (!data.empty()) {
    ssize_t n = ::pwrite(fd, data.data(), data.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
    offset += n;
  }
  if (::ftruncate(fd, offset) != 0 || ::fsync(fd) != 0) {
    *err = errno;
    return false;
  }
  return true;
}

// Rewrites the file open as fd with data, in place: it keeps its inode, so its owner,
// group, mode and hard links. A file that is not regular (a FIFO, a device) is written as
// a stream. A regular file that cannot take data whole is given old back, so that a
// failure never loses the input.
bool WriteInPlace(int fd, const struct stat& st, std::string_view data, std::string_view old,
                  int* err) {
  if (!S_ISREG(st.st_mode)) return WriteAll(fd, data, err);
  // Room for a longer text is taken first, where the file system can: running out of it
  // then leaves the file untouched.
  if (data.size() > old.size()) {
    int rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(data.size()));
    if (rc != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
      *err = errno;
      return false;
    }
  }
  if (OverwriteAll(fd, data, err)) return true;
  int ignored = 0;
  OverwriteAll(fd, old, &ignored);
  return false;
}

// Makes the new file of a rewrite beside target, with target's mode, owner and group.
// Returns its descriptor, or -1 when no such file can be had (the directory takes no new
// file, or the owner cannot be given to it); nothing is then left behind.
int NewFileBeside(const std::filesystem::path& target, const struct stat& st, std::string* temp) {
  *temp = (target.parent_path() / ("." + target.filename().string() + ".jartidy-XXXXXX")).string();
  int fd = MakeTemp(temp);
  if (fd < 0) return -1;
  // The owner first: changing it may clear the set-ID bits that fchmod then restores.
  bool ok = (::fchown(fd, st.st_uid, st.st_gid) == 0) && ::fchmod(fd, st.st_mode & 07777) == 0;
  if (!ok) {
    ::close(fd);
    ::unlink(temp->c_str());
    return -1;
  }
  return fd;
}

// Syncs the directory dir, so that a rename in it lasts; errors are ignored, since the
// file itself is already complete under either name.
void SyncDirectory(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Replaces the content of the file at path (following symbolic links), which holds old,
// by data. A regular file with a single link is replaced through a new file in the same
// directory, given the same mode, owner and group, synced, and renamed over it; a file
// that is not regular, has more links, or for which no such new file can be made (a
// read-only directory, an owner that cannot be given) is rewritten in place. On any
// error the file keeps old.
bool ReplaceFile(const std::string& path, std::string_view data, std::string_view old,
                 std::string* error) {
  HoldSignals hold;
  std::error_code ec;
  std::filesystem::path target = std::filesystem::canonical(path, ec);
  if (ec) {
    *error = "open " + path + ": " + ec.message();
    return false;
  }
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) {
    *error = PathError("open", path, errno);
    return false;
  }
  // A file we may not write is refused as opening it for writing would be: replacing
  // it needs only the directory's permission, which must not override the file's.
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    *error = PathError("open", path, errno);
    return false;
  }
  int err = 0;
  std::string temp;
  int fd = S_ISREG(st.st_mode) && st.st_nlink == 1 ? NewFileBeside(target, st, &temp) : -1;
  if (fd < 0) {
    fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      *error = PathError("open", path, errno);
      return false;
    }
    bool ok = WriteInPlace(fd, st, data, old, &err);
    if (::close(fd) != 0 && ok) {
      ok = false;
      err = errno;
    }
    if (!ok) *error = PathError("write", path, err);
    return ok;
  }
  bool ok = WriteAll(fd, data, &err);
  ok = ok && (::fsync(fd) == 0 || (err = errno, false));
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  ok = ok && (::rename(temp.c_str(), target.c_str()) == 0 || (err = errno, false));
  if (!ok) {
    ::unlink(temp.c_str());
    *error = PathError("write", path, err);
    return false;
  }
  SyncDirectory(target.parent_path());
  return true;
}

}  // namespace

void SetTempFileMaker(TempFileMaker maker) { TempMaker() = std::move(maker); }

int Run(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err) {
  Options opts;
  std::string error;
  if (auto status = flags::Report(ParseArgs(args, &opts, &error), error, err, kUsage)) {
    return *status;
  }
  // The free-text name takes the form of the field names it is compared with.
  std::string freetext = recordjar::FieldKey(opts.freetext);

  // The whole input is read, and an input file closed, before any output is opened, so
  // that the input and output may be the same file.
  recordjar::Jar jar;
  std::string data;  // the input file as it was read, kept for an in-place rewrite
  if (opts.input) {
    if (!ReadFile(*opts.input, &data, &error)) {
      err << "Error reading input vsk: " << error << "\n";
      return 0;
    }
    std::istringstream file(data);
    jar = recordjar::Read(file, freetext);
  } else {
    jar = recordjar::Read(in, freetext);
  }

  if (!opts.output) {
    jar.Write(out, freetext, ordering::Attributes);
    return 0;
  }
  std::ostringstream tidy;
  jar.Write(tidy, freetext, ordering::Attributes);
  // The file size limit ends the process by default, half-way through a write (an
  // in-place rewrite then loses the input): ignored, it fails the write instead, which
  // gives the file its old content back.
  std::signal(SIGXFSZ, SIG_IGN);
  bool in_place = opts.input && SameFile(*opts.input, *opts.output);
  bool ok = in_place ? ReplaceFile(*opts.output, tidy.view(), data, &error)
                     : WriteFile(*opts.output, tidy.view(), &error);
  if (!ok) err << "Error writing output vsk: " << error << "\n";
  return 0;
}

}  // namespace veskar::jartidy
