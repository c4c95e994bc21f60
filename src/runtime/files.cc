#include "runtime/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace veskar::runtime {

File::File(File&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

std::string File::Close() {
  int fd = std::exchange(fd_, -1);
  if (fd < 0) return {};
  return ::close(fd) == 0 ? std::string() : ErrorText(errno);
}

std::string ErrorText(int err) { return std::strerror(err); }

std::optional<File> CreateFile(const std::string& path, bool set_permissions,
                               CreateFailure* failure) {
  auto fail = [failure](CreateFailure::Step step, int err) {
    if (failure != nullptr) *failure = {step, ErrorText(err)};
    return std::nullopt;
  };
  // Not truncated on opening: the file is first checked to be what it seems. O_NONBLOCK
  // keeps a planted FIFO from holding the open.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return fail(CreateFailure::kCreate, errno);
  File f(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(CreateFailure::kCreate, errno);
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return fail(CreateFailure::kCreate, EPERM);
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ::ftruncate(fd, 0) != 0) {
    return fail(CreateFailure::kCreate, errno);
  }
  if (set_permissions && ::fchmod(fd, 0660) != 0) return fail(CreateFailure::kMode, errno);
  return f;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace veskar::runtime
