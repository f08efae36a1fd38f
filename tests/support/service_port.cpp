#include "support/service_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <thread>

namespace testing_support {
namespace {

// True when a socket could be bound to 127.0.0.1:port just now.
bool Binds(int port, bool reuse) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int on = 1;
  if (reuse) (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

}  // namespace

// A port that nothing on 127.0.0.1 holds now, from below the range the system
// hands out for outgoing connections (so that no connection's own end takes it
// before the stand-in app listens); the default when none is found.
int FreeLoopbackPort() {
  constexpr int kDefault = 33944;
  constexpr int kLow = 20000, kHigh = 32000;
  std::mt19937 pick(std::random_device{}());
  std::uniform_int_distribution<int> range(kLow, kHigh - 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int port = range(pick);
    if (Binds(port, false)) return port;
  }
  return kDefault;
}

bool WaitPortReleased(int port, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // With address reuse: connections waiting out their end do not count.
    if (Binds(port, true)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int TestServicePort() {
  // Chosen at the first use, after the test program has its network (see e2e_main).
  static const int port = FreeLoopbackPort();
  return port;
}

}  // namespace testing_support
