#include "runtime/accept_backoff.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <boost/asio/error.hpp>

namespace veskar::runtime {

AcceptBackoff::AcceptBackoff(std::string prefix, std::function<void(std::string_view)> log_line)
    : prefix_(std::move(prefix)), log_line_(std::move(log_line)) {}

std::chrono::milliseconds AcceptBackoff::Failed(const boost::system::error_code& ec) {
  namespace error = boost::asio::error;
  // The peer went away between its connect and our accept: the next one may be fine.
  if (ec == error::connection_aborted || ec == error::connection_reset ||
      ec == boost::system::errc::protocol_error || ec == error::try_again ||
      ec == error::interrupted) {
    return std::chrono::milliseconds{0};
  }
  if (failures_++ == 0) {
    log_line_(prefix_ + ec.message());
    pause_ = kFirstPause;
  } else {
    pause_ = std::min(pause_ * 2, kMaxPause);
  }
  return pause_;
}

void AcceptBackoff::Accepted() noexcept {
  failures_ = 0;
  pause_ = std::chrono::milliseconds{0};
}

}  // namespace veskar::runtime
