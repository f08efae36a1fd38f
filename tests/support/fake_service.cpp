#include "support/fake_service.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

namespace testing_support {
namespace {

int ListenLoopback(std::string& port, int wanted = 0) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int reuse = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(wanted));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  port = std::to_string(ntohs(address.sin_port));
  return fd;
}

int Remaining(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

FakeService::FakeService(int port) { listen_ = ListenLoopback(port_, port); }

FakeService::~FakeService() {
  CloseClient();
  StopListening();
}

bool FakeService::Accept(std::chrono::milliseconds timeout) {
  if (listen_ < 0) return false;
  pollfd fd{listen_, POLLIN, 0};
  if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return false;
  int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return false;
  CloseClient();
  client_ = client;
  buffer_.clear();
  return true;
}

bool FakeService::Send(std::string_view bytes) {
  if (client_ < 0) return false;
  return ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::vector<std::string> FakeService::ReadMessages(std::size_t count, std::chrono::milliseconds timeout) {
  std::vector<std::string> messages;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (messages.size() < count) {
    if (std::size_t nul = buffer_.find('\0'); nul != std::string::npos) {
      messages.push_back(buffer_.substr(0, nul));
      buffer_.erase(0, nul + 1);
      continue;
    }
    if (client_ < 0) break;
    pollfd fd{client_, POLLIN, 0};
    if (::poll(&fd, 1, Remaining(deadline)) <= 0) break;
    char chunk[4096];
    ssize_t n = ::recv(client_, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
  return messages;
}

std::string FakeService::ReadFor(std::chrono::milliseconds duration) {
  auto deadline = std::chrono::steady_clock::now() + duration;
  while (client_ >= 0) {
    int left = Remaining(deadline);
    if (left == 0) break;
    pollfd fd{client_, POLLIN, 0};
    if (::poll(&fd, 1, left) <= 0) continue;
    char chunk[4096];
    ssize_t n = ::recv(client_, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
  std::string all;
  all.swap(buffer_);
  return all;
}

bool FakeService::WaitPeerClosed(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (client_ >= 0) {
    pollfd fd{client_, POLLIN, 0};
    if (::poll(&fd, 1, Remaining(deadline)) <= 0) return false;
    char chunk[4096];
    ssize_t n = ::recv(client_, chunk, sizeof chunk, 0);
    if (n == 0 || (n < 0 && errno != EINTR)) return true;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
  return false;
}

void FakeService::CloseClient() {
  if (client_ >= 0) ::close(client_);
  client_ = -1;
}

void FakeService::StopListening() {
  if (listen_ >= 0) ::close(listen_);
  listen_ = -1;
}

std::string ClosedPort() {
  std::string port;
  int fd = ListenLoopback(port);
  if (fd >= 0) ::close(fd);
  return port;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace testing_support
