// TCP client sockets on Linux: BSD sockets. Our sockets block with time-outs, so
// EAGAIN from a receive or a send means the time-out ran out.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/socket.hpp"

namespace platform {
namespace {

thread_local int lastError = 0;
thread_local int lastErrno = 0;

int ToWindowsNumbering(int error) {
  switch (error) {
    case EAGAIN: return kSocketTimedOut;  // EWOULDBLOCK is the same value on Linux
    case ETIMEDOUT: return kSocketTimedOut;
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EMSGSIZE: return 10040;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case EPIPE: return 10058;  // sending after a shutdown
    case ECONNREFUSED: return 10061;
    case EHOSTUNREACH: return 10065;
    default: return kSocketOtherError;
  }
}

int Fd(SocketHandle socket) { return static_cast<int>(socket); }

void Remember() {
  lastErrno = errno;
  lastError = ToWindowsNumbering(lastErrno);
}

timeval Milliseconds(std::uint32_t ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return tv;
}

}  // namespace

void SocketLibraryStartup() {}
void SocketLibraryCleanup() {}

int ResolveTcp4(const char* host, const char* port, TcpEndpoint& endpoint) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = 0;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(host, port, &hints, &list);
  if (rc != 0) return rc;
  if (list == nullptr || list->ai_addrlen > endpoint.address.size()) {
    if (list != nullptr) freeaddrinfo(list);
    return EAI_FAIL;
  }
  endpoint.family = list->ai_family;
  endpoint.type = list->ai_socktype;
  endpoint.protocol = list->ai_protocol;
  endpoint.length = static_cast<std::uint32_t>(list->ai_addrlen);
  std::memcpy(endpoint.address.data(), list->ai_addr, list->ai_addrlen);
  freeaddrinfo(list);
  return 0;
}

SocketHandle OpenSocket(const TcpEndpoint& endpoint) {
  int fd = ::socket(endpoint.family, endpoint.type | SOCK_CLOEXEC, endpoint.protocol);
  if (fd < 0) {
    Remember();
    return kInvalidSocket;
  }
  return fd;
}

bool ConnectSocket(SocketHandle socket, const TcpEndpoint& endpoint) {
  const auto* address = reinterpret_cast<const sockaddr*>(endpoint.address.data());
  for (;;) {
    if (::connect(Fd(socket), address, static_cast<socklen_t>(endpoint.length)) == 0) return true;
    if (errno != EINTR) break;
  }
  Remember();
  return false;
}

void SetSocketTimeouts(SocketHandle socket, std::uint32_t sendMs, std::uint32_t receiveMs) {
  timeval send = Milliseconds(sendMs);
  timeval receive = Milliseconds(receiveMs);
  (void)setsockopt(Fd(socket), SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send);
  (void)setsockopt(Fd(socket), SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive);
}

WaitResult WaitReadable(SocketHandle socket, std::uint32_t timeoutMs) {
  pollfd fd{Fd(socket), POLLIN, 0};
  int ready = ::poll(&fd, 1, static_cast<int>(timeoutMs));
  if (ready > 0) return WaitResult::Readable;  // data, end of stream, or an error for recv to report
  if (ready == 0 || errno == EINTR) return WaitResult::TimedOut;
  Remember();
  return WaitResult::Failed;
}

long long ReceiveSome(SocketHandle socket, void* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::recv(Fd(socket), buffer, size, 0);
    if (n >= 0) return n;
    if (errno != EINTR) break;
  }
  Remember();
  return -1;
}

long long SendOnce(SocketHandle socket, const void* data, std::size_t size) {
  for (;;) {
    ssize_t n = ::send(Fd(socket), data, size, MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno != EINTR) break;
  }
  Remember();
  return -1;
}

int LastSocketError() { return lastError; }

std::string LastSocketErrorText() {
  char buffer[256] = {};
  // The GNU strerror_r: the text may be a static string rather than the buffer.
  const char* text = strerror_r(lastErrno, buffer, sizeof buffer);
  return std::string(text != nullptr ? text : "unknown error") + " (errno " + std::to_string(lastErrno) + ")";
}

void ShutdownSocket(SocketHandle socket) { (void)::shutdown(Fd(socket), SHUT_RDWR); }

void CloseSocket(SocketHandle socket) { (void)::close(Fd(socket)); }

SocketHandle ListenLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    Remember();
    return kInvalidSocket;
  }
  int yes = 1;
  (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    Remember();
    ::close(fd);
    return kInvalidSocket;
  }
  return fd;
}

SocketHandle ListenLoopbackAlone(int port) {
  // On Linux address reuse never lets two sockets listen on one port; it only
  // lets a new run listen while the last one's connections wait out their end.
  return ListenLoopback(port);
}

bool SetNonBlocking(SocketHandle socket) {
  const int flags = ::fcntl(Fd(socket), F_GETFL, 0);
  return flags >= 0 && ::fcntl(Fd(socket), F_SETFL, flags | O_NONBLOCK) == 0;
}

int WaitSockets(SocketWait* sockets, std::size_t count, std::uint32_t timeoutMs) {
  std::vector<pollfd> fds(count);
  for (std::size_t i = 0; i < count; ++i) {
    fds[i].fd = Fd(sockets[i].socket);
    fds[i].events = static_cast<short>((sockets[i].wantRead ? POLLIN : 0) | (sockets[i].wantWrite ? POLLOUT : 0));
  }
  const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(timeoutMs));
  if (ready < 0) {
    if (errno == EINTR) return 0;
    Remember();
    return -1;
  }
  for (std::size_t i = 0; i < count; ++i) {
    sockets[i].readable = (fds[i].revents & (POLLIN | POLLHUP)) != 0;
    sockets[i].writable = (fds[i].revents & POLLOUT) != 0;
    sockets[i].failed = (fds[i].revents & (POLLERR | POLLNVAL)) != 0;
  }
  return ready;
}

int BoundPort(SocketHandle socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

SocketHandle AcceptConnection(SocketHandle listener) {
  for (;;) {
    int fd = ::accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != EINTR) break;
  }
  Remember();
  return kInvalidSocket;
}

}  // namespace platform
