// Standard input and sockets on Linux: one poll over their descriptors.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console_input.hpp"

namespace platform {
namespace {

volatile sig_atomic_t stopRequested = 0;
void OnStopSignal(int) { stopRequested = 1; }

}  // namespace

void StartStandardInput() {}

long long ReadStandardInput(char* buffer, std::size_t size) {
  ssize_t n = ::read(STDIN_FILENO, buffer, size);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return -1;
  return n < 0 ? 0 : n;  // an error ends the input like its end
}

InputReady WaitForInput(SocketHandle listener, SocketHandle client, bool console, std::uint32_t timeoutMs) {
  pollfd fds[3];
  nfds_t count = 0;
  auto watch = [&](int fd) {
    if (fd < 0) return -1;
    fds[count] = {fd, POLLIN, 0};
    return static_cast<int>(count++);
  };
  const int l = watch(static_cast<int>(listener));
  const int c = watch(static_cast<int>(client));
  const int s = watch(console ? STDIN_FILENO : -1);
  InputReady ready;
  if (::poll(fds, count, static_cast<int>(timeoutMs)) <= 0) return ready;
  ready.listener = l >= 0 && fds[l].revents != 0;
  ready.client = c >= 0 && fds[c].revents != 0;
  ready.console = s >= 0 && fds[s].revents != 0;
  return ready;
}

void WatchStopRequests() {
  signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() { return stopRequested != 0; }

}  // namespace platform
