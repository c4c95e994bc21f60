/*
 * Gives tests their shared tools: an expected account-creation script, substring counting, bounded
 * polling, a blocking loopback client and a throwaway TLS certificate. The two waits poll against
 * a steady-clock deadline and report the final state rather than failing a test themselves. The
 * socket and certificate helpers record failure in a flag instead of throwing, so a caller checks
 * connected() or ok before relying on them. Both release what they hold on destruction.
 */
#include "support/support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "event/event.h"

namespace veskar::test_support {

// Steps are in playing order, since each reply ends with the question that the next input answers.
// Colour codes and line ends are part of the expected text.
std::vector<Step> CreationDialogue(std::string_view account_id, std::string_view prompt,
                                   std::string_view menu) {
  const std::string kRed = "\x1b[31m", kGreen = "\x1b[32m", kOff = "\x1b[0m";
  const std::string kP(prompt);
  const std::string kNewId =
      "Enter text to use for your new account ID or just press enter to cancel:";
  const std::string kNewPassword =
      "Enter a password to use for your account ID or just press enter to cancel:";
  const std::string kConfirm =
      "Enter your password again to confirm or just press enter to cancel:";
  const std::string kName = "Enter a name for your character or just press enter to cancel:";
  const std::string kLetters =
      "A character's name must only contain the upper or lower cased letters 'a' through 'z'. "
      "Using other letters, such as those with accents, will make it harder for other players "
      "to interact with you if they cannot type your character's name. \n";
  const std::string kGender = "Would you like Alice to be male or female?";
  // The refused inputs sit close to the limits: "123456789" has 9 characters where 10 are needed.
  // A mismatched confirmation returns to the password question, so the password is typed again
  // before it is confirmed. An empty line at the gender question brings back the prompt alone.
  return {
      {"", kOff +
               "Your account ID can be anything you can remember: an email address, a book title, "
               "a film title, a quote. You can use upper and lower case characters, numbers and "
               "symbols. The only restriction is it has to be at least 10 characters long.\n\n"
               "This is NOT your character's name it is for your account ID for logging in "
               "only.\n\n" +
               kNewId + "\n" + kP},
      {"123456789", kRed + "Account ID is too short. Needs to be 10 characters or longer.\n" +
                        kOff + "\n" + kNewId + "\n" + kP},
      {std::string(account_id), kOff + kNewPassword + "\n" + kP},
      {"short", kRed + "Password is too short. Needs to be 8 characters or longer.\n" + kOff +
                    "\n" + kNewPassword + "\n" + kP},
      {"first-password", kOff + kConfirm + "\n" + kP},
      {"other-password", kRed + "Passwords do not match, please try again.\n" + kOff + "\n" +
                             kNewPassword + "\n" + kP},
      {"the-password", kOff + kConfirm + "\n" + kP},
      {"the-password", kOff + kName + "\n" + kP},
      {"ab", kRed + "The name 'ab' is too short.\n" + kOff + "\n" + kName + "\n" + kP},
      {"ab1", kRed + kLetters + kOff + "\n" + kName + "\n" + kP},
      {"Zo\xc3\xab", kRed + kLetters + kOff + "\n" + kName + "\n" + kP},
      {"Alice", kOff + kGender + "\n" + kP},
      {"", kP},
      {"robot", kRed + "Please specify male or female.\n" + kOff + "\n" + kGender + "\n" + kP},
      {"Female", kGreen + "\nWelcome Alice!" + kOff + "\n" + std::string(menu) + "\n" + kP},
  };
}

int Count(std::string_view haystack, std::string_view needle) {
  int n = 0;
  // Resuming one past the last match lets overlaps count: "aa" occurs twice in "aaa".
  for (size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  for (auto end = std::chrono::steady_clock::now() + limit;
       std::chrono::steady_clock::now() < end;) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Asks once more, because pred may have come true during the last sleep; with a zero limit this
  // is the only call.
  return pred();
}

bool WaitNoEventPending(std::chrono::nanoseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (event::PendingCount() != 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return event::PendingCount() == 0;
}

LoopbackSocket::LoopbackSocket(uint16_t port, std::chrono::microseconds recv_timeout, int rcvbuf) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  // Splits microseconds into whole seconds and remainder: 1,500,000 becomes 1 s and 500,000 µs.
  timeval tv{static_cast<time_t>(recv_timeout.count() / 1'000'000),
             static_cast<suseconds_t>(recv_timeout.count() % 1'000'000)};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // Set before connecting, as TCP settles its window scaling during the handshake.
  if (rcvbuf > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

void LoopbackSocket::Send(std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // could end the test process. A partial send loops with the rest.
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<size_t>(n));
  }
}

long LoopbackSocket::Recv(char* buf, size_t size) { return ::recv(fd_, buf, size, 0); }

void LoopbackSocket::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Marks the descriptor as gone, so the destructor can follow an explicit Close without closing a
  // reused number.
  fd_ = -1;
}

TestCert::TestCert(const std::string& cn) {
  char tmpl[] = "/tmp/veskar-tls-XXXXXX";
  // Leaves dir empty and ok false, which the destructor relies on.
  if (::mkdtemp(tmpl) == nullptr) return;
  dir = tmpl;
  cert = dir + "/cert.pem";
  key = dir + "/key.pem";
  // -nodes leaves the key unencrypted, so loading it needs no passphrase.
  const std::string cmd =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=" +
      cn + " -keyout " + key + " -out " + cert + " >/dev/null 2>&1";
  ok = std::system(cmd.c_str()) == 0;
}

TestCert::~TestCert() {
  if (dir.empty()) return;
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing a filesystem_error out of
  // the destructor.
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace veskar::test_support
