// What a connection needs of the front end that handles its input lines. The front
// end package implements it; the server hands the listener a factory that makes one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "has/writer.h"
#include "log/log.h"

namespace veskar::comms {

// The per-connection handler of input lines. Used only on the connection's reader task.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // Handles one clean input line; the line is valid only during the call and may be
  // overwritten (passwords are cleared). The first call, right after the front end is
  // made, has an empty line and sends the greeting. Returns false once the front end
  // has closed (the player left from the menu): the connection then closes with the
  // error "frontend closed".
  virtual bool Parse(std::string& line) = 0;
  // Closes the front end (a player in the game quits). Safe to call more than once.
  virtual void Close() = 0;
  // Calls done, on any thread, once output the front end still holds back (a reply
  // that waits for a file to be written) has been written to the connection; at
  // once when it holds none. Closing waits for it before the closing messages.
  virtual void WhenQuiet(std::function<void()> done) { done(); }
  // The peer's address, ip:port, told once before the first line.
  virtual void SetPeer(std::string_view address) { (void)address; }

  // Runs, on the connection's loop, work the front end takes up again by itself once
  // what it waited for is back (a password check, a player file), outside Parse:
  // the work is handled as a line is, so a fault in it ends only this connection,
  // and when it returns false (the front end closed) the connection closes, though
  // its reader waits for the peer's next line.
  using Resumer = std::function<void(const std::function<bool()>& work)>;
  // Tells the front end its resumer, once, before the first line. A front end that
  // never resumes by itself may ignore it.
  virtual void SetResumer(Resumer run) { (void)run; }
};

// Makes the front end of a new connection: its logger and its output. The output
// outlives the front end.
using FrontEndFactory =
    std::function<std::unique_ptr<FrontEnd>(log::Conn log, std::shared_ptr<has::Writer> output)>;

// Sets the factory that makes the front end of each admitted connection. Called at
// start-up before the listener runs (and by tests while no connection is open). A
// connection without a factory, or whose factory returns null, closes at once as if
// its front end had closed.
void SetFrontEndFactory(FrontEndFactory factory);

}  // namespace veskar::comms
