// DeadlineTimer: the one timer behind both deadlines of a connection, the reader's
// idle deadline and the sender's write deadline. Deadlines move without touching it:
// each part keeps its own timestamp, and when the timer fires early its client looks
// at both and has it wait again for the earliest one left. It is armed anew only when
// a deadline is earlier than what it waits for (a write that stalls before the idle
// deadline), so a line costs no arm or cancel.
//
// Thread safety: on the client's loop only.
#pragma once

#include <chrono>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include "runtime/asio.h"

namespace veskar::comms {

class Client;

class DeadlineTimer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // A timer on io, the client's loop, for owner, whose OnDeadline it calls.
  DeadlineTimer(asio::io_context& io, Client& owner);

  DeadlineTimer(const DeadlineTimer&) = delete;
  DeadlineTimer& operator=(const DeadlineTimer&) = delete;

  // Makes sure the timer fires no later than at: it is re-armed only when at is
  // earlier than the time it waits for. The wait keeps the client alive.
  void Arm(TimePoint at);
  // Ends the wait under way without firing (closing).
  void Cancel();

 private:
  // The wait ended: unless it was re-armed earlier or cancelled, tells the client.
  void Fired(boost::system::error_code ec);

  Client& owner_;
  asio::steady_timer timer_;
  TimePoint armed_ = TimePoint::max();  // what timer_ waits for; max: nothing
};

}  // namespace veskar::comms
