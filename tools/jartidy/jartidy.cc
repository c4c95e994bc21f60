#include "jartidy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "attr/ordering/ordering.h"
#include "flags/flags.h"
#include "recordjar/recordjar.h"
#include "text/text.h"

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

// Replaces the file at path (following symbolic links) by one holding data, through a
// new file in the same directory that is renamed over it once completely written. The
// file keeps its permission bits. On any error the old file is left as it was.
bool ReplaceFile(const std::string& path, std::string_view data, std::string* error) {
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
  std::string temp =
      (target.parent_path() / ("." + target.filename().string() + ".jartidy-XXXXXX")).string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    *error = PathError("open", path, errno);
    return false;
  }
  int err = 0;
  bool ok = ::fchmod(fd, st.st_mode & 07777) == 0 || (err = errno, false);
  ok = ok && WriteAll(fd, data, &err);
  ok = ok && (::fsync(fd) == 0 || (err = errno, false));
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  ok = ok && (::rename(temp.c_str(), target.c_str()) == 0 || (err = errno, false));
  if (!ok) {
    ::unlink(temp.c_str());
    *error = PathError("write", path, err);
  }
  return ok;
}

}  // namespace

int Run(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err) {
  Options opts;
  std::string error;
  if (auto status = flags::Report(ParseArgs(args, &opts, &error), error, err, kUsage)) {
    return *status;
  }
  std::string freetext = text::ToUpper(opts.freetext);

  // The whole input is read, and an input file closed, before any output is opened, so
  // that the input and output may be the same file.
  recordjar::Jar jar;
  if (opts.input) {
    std::string data;
    if (!ReadFile(*opts.input, &data, &error)) {
      err << "Error reading input vsk: " << error << "\n";
      return 0;
    }
    std::istringstream file(std::move(data));
    jar = recordjar::Read(file, freetext);
  } else {
    jar = recordjar::Read(in, freetext);
  }

  if (!opts.output) {
    jar.Write(out, freetext, attr::ordering::Attributes);
    return 0;
  }
  std::ostringstream tidy;
  jar.Write(tidy, freetext, attr::ordering::Attributes);
  bool in_place = opts.input && SameFile(*opts.input, *opts.output);
  bool ok = in_place ? ReplaceFile(*opts.output, tidy.view(), &error)
                     : WriteFile(*opts.output, tidy.view(), &error);
  if (!ok) err << "Error writing output vsk: " << error << "\n";
  return 0;
}

}  // namespace veskar::jartidy
