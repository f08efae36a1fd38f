// TCP client sockets on Windows: Windows Sockets 2.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/socket.hpp"

namespace platform {
namespace {

thread_local int lastError = 0;

SOCKET Native(SocketHandle socket) { return static_cast<SOCKET>(socket); }

void Remember() { lastError = WSAGetLastError(); }

}  // namespace

void SocketLibraryStartup() {
  WSADATA data{};
  (void)WSAStartup(MAKEWORD(2, 2), &data);
}

void SocketLibraryCleanup() { (void)WSACleanup(); }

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
    return WSANO_RECOVERY;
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
  SOCKET s = ::socket(endpoint.family, endpoint.type, endpoint.protocol);
  if (s == INVALID_SOCKET) {
    Remember();
    return kInvalidSocket;
  }
  return static_cast<SocketHandle>(s);
}

bool ConnectSocket(SocketHandle socket, const TcpEndpoint& endpoint) {
  const auto* address = reinterpret_cast<const sockaddr*>(endpoint.address.data());
  if (::connect(Native(socket), address, static_cast<int>(endpoint.length)) == 0) return true;
  Remember();
  return false;
}

void SetSocketTimeouts(SocketHandle socket, std::uint32_t sendMs, std::uint32_t receiveMs) {
  DWORD send = sendMs;
  DWORD receive = receiveMs;
  (void)setsockopt(Native(socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&send), sizeof send);
  (void)setsockopt(Native(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&receive), sizeof receive);
}

WaitResult WaitReadable(SocketHandle socket, std::uint32_t timeoutMs) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(Native(socket), &readable);
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(Native(socket), &failed);
  timeval limit{static_cast<long>(timeoutMs / 1000), static_cast<long>((timeoutMs % 1000) * 1000)};
  int ready = ::select(0, &readable, nullptr, &failed, &limit);
  if (ready > 0) return WaitResult::Readable;
  if (ready == 0) return WaitResult::TimedOut;
  Remember();
  return WaitResult::Failed;
}

long long ReceiveSome(SocketHandle socket, void* buffer, std::size_t size) {
  int n = ::recv(Native(socket), static_cast<char*>(buffer), static_cast<int>(size), 0);
  if (n == SOCKET_ERROR) {
    Remember();
    return -1;
  }
  return n;
}

long long SendOnce(SocketHandle socket, const void* data, std::size_t size) {
  int n = ::send(Native(socket), static_cast<const char*>(data), static_cast<int>(size), 0);
  if (n == SOCKET_ERROR) {
    Remember();
    return -1;
  }
  return n;
}

int LastSocketError() { return lastError; }

std::string LastSocketErrorText() {
  char buffer[512] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(lastError), 0, buffer, sizeof buffer, nullptr);
  while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r' || buffer[length - 1] == ' ' ||
                        buffer[length - 1] == '.')) {
    buffer[--length] = '\0';
  }
  std::string text = length > 0 ? std::string(buffer, length) : std::string("socket error");
  return text + " (error " + std::to_string(lastError) + ")";
}

void ShutdownSocket(SocketHandle socket) { (void)::shutdown(Native(socket), SD_BOTH); }

void CloseSocket(SocketHandle socket) { (void)::closesocket(Native(socket)); }

SocketHandle ListenLoopback(int port) {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    Remember();
    return kInvalidSocket;
  }
  // Windows lets a reusing socket share a port with another listener; this is
  // for a local test tool, where a port that stays busy after a run is worse.
  BOOL yes = TRUE;
  (void)setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 4) != 0) {
    Remember();
    (void)::closesocket(s);
    return kInvalidSocket;
  }
  return static_cast<SocketHandle>(s);
}

SocketHandle ListenLoopbackAlone(int port) {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    Remember();
    return kInvalidSocket;
  }
  BOOL yes = TRUE;
  (void)setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 8) != 0) {
    Remember();
    (void)::closesocket(s);
    return kInvalidSocket;
  }
  return static_cast<SocketHandle>(s);
}

bool SetNonBlocking(SocketHandle socket) {
  u_long on = 1;
  return ::ioctlsocket(Native(socket), FIONBIO, &on) == 0;
}

int WaitSockets(SocketWait* sockets, std::size_t count, std::uint32_t timeoutMs) {
  std::vector<WSAPOLLFD> fds(count);
  for (std::size_t i = 0; i < count; ++i) {
    fds[i].fd = Native(sockets[i].socket);
    fds[i].events = static_cast<SHORT>((sockets[i].wantRead ? POLLRDNORM : 0) | (sockets[i].wantWrite ? POLLWRNORM : 0));
  }
  const int ready = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), static_cast<INT>(timeoutMs));
  if (ready == SOCKET_ERROR) {
    Remember();
    return -1;
  }
  for (std::size_t i = 0; i < count; ++i) {
    sockets[i].readable = (fds[i].revents & (POLLRDNORM | POLLHUP)) != 0;
    sockets[i].writable = (fds[i].revents & POLLWRNORM) != 0;
    sockets[i].failed = (fds[i].revents & (POLLERR | POLLNVAL)) != 0;
  }
  return ready;
}

int BoundPort(SocketHandle socket) {
  sockaddr_in address{};
  int length = sizeof address;
  if (getsockname(Native(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

SocketHandle AcceptConnection(SocketHandle listener) {
  SOCKET s = ::accept(Native(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) {
    Remember();
    return kInvalidSocket;
  }
  return static_cast<SocketHandle>(s);
}

}  // namespace platform
