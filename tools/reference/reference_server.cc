// reference_server: the cheapest server that does a game's socket work, to measure
// the real server against in the same load run.
//
//   reference_server [--port P] [--threads T] [--fanout F]
//
// For every line it reads it writes a fixed 512-byte reply ending in the prompt
// (ESC "[35m>") to the sender, and, like a game telling the others in a room what a
// player did, a short message ending in the prompt to F other connections picked at
// random (a fractional F is met on average: 4.9 writes to 4 or 5). F = 0 makes it a
// plain echo-style limit. T threads each run an epoll loop on a SO_REUSEPORT
// listener of their own; a bystander's message is sent at once by the thread that
// read the line, whichever thread owns the bystander, so nothing is ever woken up
// but the peers. It listens on 127.0.0.1 only, takes up to 65,536 connections in
// its life and runs until killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr size_t kReplyBytes = 512;
constexpr std::string_view kPrompt = "\x1b[35m>";
constexpr std::string_view kBystander = "\n\x1b[33mSomeone starts looking around.\n\x1b[35m>";
constexpr int kMaxConnections = 1 << 16;

struct Options {
  int port = 4000;
  int threads = 1;
  double fanout = 0;
};

// Every connection ever accepted, by arrival; a closed one is -1. Any thread may
// send to any of them.
std::atomic<int> connections[kMaxConnections];
std::atomic<int> connection_count{0};

std::string Reply() {
  const std::string line = "A plain square chamber of grey stone, exactly like its neighbours.\r\n";
  std::string reply;
  while (reply.size() + line.size() <= kReplyBytes - kPrompt.size()) reply += line;
  reply.append(kReplyBytes - kPrompt.size() - reply.size(), '.');
  reply += kPrompt;
  return reply;
}

int Listen(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fd, 4096) != 0) {
    std::fprintf(stderr, "reference_server: cannot listen on 127.0.0.1:%d: %s\n", port,
                 std::strerror(errno));
    std::exit(1);
  }
  return fd;
}

void Serve(const Options& opt, const std::string& reply) {
  const int listener = Listen(opt.port);
  const int ep = epoll_create1(EPOLL_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = ~uint64_t{0};  // the listener
  epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
  std::mt19937_64 rng(std::random_device{}());
  std::uniform_real_distribution<double> chance(0, 1);
  std::vector<char> buf(64 * 1024);
  epoll_event events[256];
  for (;;) {
    const int n = epoll_wait(ep, events, 256, -1);
    for (int i = 0; i < n; ++i) {
      if (events[i].data.u64 == ~uint64_t{0}) {
        for (int fd;
             (fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
          const int slot = connection_count.fetch_add(1);
          if (slot >= kMaxConnections) {
            close(fd);
            continue;
          }
          const int one = 1;
          setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          connections[slot].store(fd);
          epoll_event cev{};
          cev.events = EPOLLIN;
          cev.data.u64 = static_cast<uint64_t>(slot);
          epoll_ctl(ep, EPOLL_CTL_ADD, fd, &cev);
        }
        continue;
      }
      const int slot = static_cast<int>(events[i].data.u64);
      const int fd = connections[slot].load();
      const ssize_t got = recv(fd, buf.data(), buf.size(), 0);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        connections[slot].store(-1);
        close(fd);
        continue;
      }
      for (const char* p = buf.data(); got > 0;) {
        p = static_cast<const char*>(std::memchr(p, '\n', buf.data() + got - p));
        if (p == nullptr) break;
        ++p;
        send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        const int count = connection_count.load();
        int others = static_cast<int>(opt.fanout);
        if (chance(rng) < opt.fanout - others) ++others;
        // Slots of closed connections are skipped; enough tries find live ones.
        for (int tries = 0; others > 0 && count > 1 && tries < 64 * (others + 1); ++tries) {
          const int to =
              connections[rng() % static_cast<uint64_t>(std::min(count, kMaxConnections))].load();
          if (to < 0 || to == fd) continue;
          send(to, kBystander.data(), kBystander.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          --others;
        }
      }
    }
  }
}

[[noreturn]] void Usage() {
  std::fputs("usage: reference_server [--port P] [--threads T] [--fanout F]\n", stderr);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) Usage();
    const std::string_view name = argv[i];
    char* end = nullptr;
    if (name == "--port") {
      opt.port = static_cast<int>(std::strtol(argv[i + 1], &end, 10));
    } else if (name == "--threads") {
      opt.threads = static_cast<int>(std::strtol(argv[i + 1], &end, 10));
    } else if (name == "--fanout") {
      opt.fanout = std::strtod(argv[i + 1], &end);
    } else {
      Usage();
    }
    if (end == argv[i + 1] || *end != '\0' || opt.port < 0 || opt.port > 65535 || opt.threads < 1 ||
        opt.fanout < 0) {
      Usage();
    }
  }
  const std::string reply = Reply();
  std::vector<std::thread> threads;
  for (int i = 0; i < opt.threads; ++i)
    threads.emplace_back(Serve, std::cref(opt), std::cref(reply));
  std::printf("listening on 127.0.0.1:%d\n", opt.port);
  std::fflush(stdout);
  for (std::thread& t : threads) t.join();
}
