// AcceptBackoff: what a listener does after a failed accept. Running out of
// descriptors or kernel memory (EMFILE, ENFILE, ENOBUFS, ENOMEM) lasts until some
// connection ends, so retrying at once would only spin the thread and flood the log:
// the listener pauses instead, longer the longer it lasts, and logs the episode once.
// Any other failure is treated the same way. A peer that gave up before it was
// accepted (ECONNABORTED and the like) is no fault of ours and is simply passed over.
//
// Thread safety: none; each listener keeps its own, touched only by its accept loop.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <boost/system/error_code.hpp>

namespace veskar::runtime {

class AcceptBackoff {
 public:
  // The first pause of an episode; each further failure doubles it up to kMaxPause.
  static constexpr std::chrono::milliseconds kFirstPause{10};
  static constexpr std::chrono::milliseconds kMaxPause{1000};

  // log_line is given the line that starts an episode, such as
  // "Error accepting connection: Too many open files".
  AcceptBackoff(std::string prefix, std::function<void(std::string_view)> log_line);

  // Records a failed accept. Returns how long to wait before accepting again (zero:
  // at once). Logs prefix and the error's message at the first failure of an
  // episode only.
  std::chrono::milliseconds Failed(const boost::system::error_code& ec);

  // Records an accepted connection: the episode, if any, is over.
  void Accepted() noexcept;

  // The failures of the episode under way (0 when none is).
  size_t Failures() const noexcept { return failures_; }

 private:
  const std::string prefix_;
  const std::function<void(std::string_view)> log_line_;
  size_t failures_ = 0;  // failures since the last accepted connection
  std::chrono::milliseconds pause_{0};
};

}  // namespace veskar::runtime
