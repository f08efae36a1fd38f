#include "support/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace testing_support {

HttpConnection::~HttpConnection() { Close(); }

void HttpConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool HttpConnection::Connect(int port) {
  Close();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    Close();
    return false;
  }
  closed_ = false;
  received_.clear();
  return true;
}

bool HttpConnection::Send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool HttpConnection::ReadSome(std::chrono::milliseconds timeout) {
  if (fd_ < 0 || closed_) return false;
  pollfd fd{fd_, POLLIN, 0};
  if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char chunk[8192];
  const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  received_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::string HttpConnection::ReadAll(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!closed_ && std::chrono::steady_clock::now() < deadline) {
    (void)ReadSome(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
  }
  return received_;
}

bool HttpConnection::ReadUntil(const std::string& what, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (received_.find(what) == std::string::npos) {
    if (closed_ || std::chrono::steady_clock::now() >= deadline) return false;
    (void)ReadSome(std::chrono::milliseconds(20));
  }
  return true;
}

std::string HttpGet(int port, const std::string& path, const std::string& host, const std::string& method) {
  HttpConnection connection;
  if (!connection.Connect(port)) return "";
  const std::string name = host.empty() ? "127.0.0.1:" + std::to_string(port) : host;
  if (!connection.Send(method + " " + path + " HTTP/1.1\r\nHost: " + name + "\r\n\r\n")) return "";
  return connection.ReadAll(std::chrono::seconds(5));
}

std::string HttpBody(const std::string& response) {
  const std::size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? "" : response.substr(end + 4);
}

int HttpStatus(const std::string& response) {
  if (response.rfind("HTTP/1.1 ", 0) != 0) return 0;
  return std::atoi(response.c_str() + 9);
}

}  // namespace testing_support
