// Files the server writes for itself: an owning file descriptor, the safe creation of
// a file in a directory others may write to, and a write that retries short writes.
//
// Thread safety: the functions keep no state and may run on any thread; a File is used
// by one thread at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veskar::runtime {

// An open file descriptor, closed when it goes.
class File {
 public:
  explicit File(int fd) noexcept : fd_(fd) {}
  File(File&& o) noexcept;
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // The descriptor; -1 once closed.
  int Fd() const noexcept { return fd_; }
  // Closes the file now. Returns the error text, or empty on success.
  std::string Close();

 private:
  int fd_;
};

// Opens path for reading and writing, creating it (mode 0666 less the umask) or
// emptying it, and then gives it the mode 0660 when set_permissions is true. The last
// part of path is never followed as a symbolic link, and an existing file is emptied
// only when it is a regular file with one link, so a link planted under a known name
// cannot make the server overwrite another file. On failure *failure (when not null)
// says which step failed and why, and nothing is returned.
struct CreateFailure {
  enum Step { kCreate, kMode } step = kCreate;  // opening and checking, or the chmod
  std::string reason;                           // the error text
};
std::optional<File> CreateFile(const std::string& path, bool set_permissions,
                               CreateFailure* failure);

// Writes all of data to fd, retrying interrupted and short writes. Returns false with
// errno set on failure (EIO when the file takes no more bytes).
bool WriteAll(int fd, std::string_view data);

// The text of the error number err.
std::string ErrorText(int err);

}  // namespace veskar::runtime
