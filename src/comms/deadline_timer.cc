#include "comms/deadline_timer.h"

#include <memory>

#include "comms/client.h"

namespace veskar::comms {

DeadlineTimer::DeadlineTimer(asio::io_context& io, Client& owner) : owner_(owner), timer_(io) {}

void DeadlineTimer::Arm(TimePoint at) {
  if (at >= armed_) return;
  armed_ = at;
  timer_.expires_at(at);
  // Shares the client's ownership: the client lives until the wait ends.
  timer_.async_wait([self = std::shared_ptr<DeadlineTimer>(owner_.shared_from_this(), this)](
                        boost::system::error_code ec) { self->Fired(ec); });
}

void DeadlineTimer::Cancel() { timer_.cancel(); }

void DeadlineTimer::Fired(boost::system::error_code ec) {
  if (ec) return;  // re-armed earlier, or closed
  armed_ = TimePoint::max();
  owner_.OnDeadline();
}

}  // namespace veskar::comms
