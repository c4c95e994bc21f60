// Helpers shared by the tests of several packages: what more than one test binary
// would otherwise write again for itself.
//
// Thread safety: the functions may be called from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace veskar::test_support {

// The number of times needle occurs in haystack, overlapping ones included.
int Count(std::string_view haystack, std::string_view needle);

// Polls pred every 5 ms until it holds or limit has passed; returns its last value.
bool WaitFor(const std::function<bool()>& pred,
             std::chrono::milliseconds limit = std::chrono::seconds(3));

// Waits until no event is pending (event::PendingCount() is zero), polling every
// millisecond, or until limit has passed. Returns whether none is pending; callers
// assert on it (or on PendingCount) as their test needs.
bool WaitNoEventPending(std::chrono::nanoseconds limit = std::chrono::seconds(10));

// One line typed in a dialogue and what the front end answers, colours included and
// before folding.
struct Step {
  std::string in;
  std::string out;
};

// The account-creation dialogue from the empty line that asks for a new account to
// the menu, with every refusal on the way: an ID too short, a password too short, a
// confirmation that does not match, names too short or with other letters, and a
// gender that is neither. The accepted ID is account_id, typed as given; the
// password is "the-password" and the character is Alice, female. prompt and menu are
// the texts the front end under test writes. For an account length of 10 and a
// password length of 8.
std::vector<Step> CreationDialogue(std::string_view account_id, std::string_view prompt,
                                   std::string_view menu);

// A blocking TCP connection to a port on 127.0.0.1, for tests that play a telnet
// client. Each read gives up after recv_timeout; a positive rcvbuf shrinks the receive
// buffer, so that a peer that stops reading stalls the server's writes soon.
class LoopbackSocket {
 public:
  LoopbackSocket(uint16_t port, std::chrono::microseconds recv_timeout, int rcvbuf = 0);
  ~LoopbackSocket() { Close(); }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  // Whether the connection was made.
  bool connected() const { return connected_; }

  // Sends all of data, or as much as the connection takes before it fails.
  void Send(std::string_view data);

  // Receives at most size bytes into buf: the count, 0 at the end of the stream, or
  // -1 with errno set (EAGAIN once the read timeout has passed).
  long Recv(char* buf, size_t size);

  // Closes the connection; later calls do nothing.
  void Close();

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// A self-signed certificate and its key for the name cn, made by the openssl command
// in a fresh directory, which is removed with the object.
struct TestCert {
  explicit TestCert(const std::string& cn);
  ~TestCert();
  TestCert(const TestCert&) = delete;
  TestCert& operator=(const TestCert&) = delete;

  std::string dir, cert, key;  // the directory and the PEM files in it
  bool ok = false;             // whether openssl made them
};

}  // namespace veskar::test_support
