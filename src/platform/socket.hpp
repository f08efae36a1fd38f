#pragma once
// TCP client sockets, as the link to the service app needs them: IPv4 only,
// blocking calls with time-outs. Errors are reported in the Windows Sockets
// numbering on every target (10035 would block, 10060 timed out, ...).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A socket as a plain number: the SOCKET value on Windows, the descriptor on Linux.
using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kInvalidSocket = -1;

inline constexpr int kSocketWouldBlock = 10035;
inline constexpr int kSocketTimedOut = 10060;
inline constexpr int kSocketOtherError = 10022;

// Prepares the socket library (WSAStartup 2.2 on Windows); the result is not examined.
void SocketLibraryStartup();
// Releases it (WSACleanup on Windows).
void SocketLibraryCleanup();

// The first address that name resolution gives for a host and port, copied out
// of the resolver's list (which is released at once).
struct TcpEndpoint {
  int family = 0;
  int type = 0;
  int protocol = 0;
  std::uint32_t length = 0;
  std::array<unsigned char, 64> address{};
};

// Resolves host and port for an IPv4 stream socket over TCP. 0 on success, else
// the resolver's error code.
[[nodiscard]] int ResolveTcp4(const char* host, const char* port, TcpEndpoint& endpoint);
// A new socket for the endpoint's family, type and protocol; kInvalidSocket on failure.
[[nodiscard]] SocketHandle OpenSocket(const TcpEndpoint& endpoint);
// Blocking connect; true when connected.
[[nodiscard]] bool ConnectSocket(SocketHandle socket, const TcpEndpoint& endpoint);
// SO_SNDTIMEO and SO_RCVTIMEO in milliseconds; results not examined.
void SetSocketTimeouts(SocketHandle socket, std::uint32_t sendMs, std::uint32_t receiveMs);

enum class WaitResult { Readable, TimedOut, Failed };
// Waits at most timeoutMs for data (or the end of the stream, or an error) to read.
[[nodiscard]] WaitResult WaitReadable(SocketHandle socket, std::uint32_t timeoutMs);
// One receive call: bytes read, 0 when the peer closed, negative on error.
[[nodiscard]] long long ReceiveSome(SocketHandle socket, void* buffer, std::size_t size);
// One send call: bytes sent, negative on error. Never raises a signal.
[[nodiscard]] long long SendOnce(SocketHandle socket, const void* data, std::size_t size);
// The error of the calling thread's last failed socket call, Windows numbering.
[[nodiscard]] int LastSocketError();
// The platform's own words for that error ("Address already in use" on Linux,
// the system's message on Windows), followed by its number.
[[nodiscard]] std::string LastSocketErrorText();
// Ends the connection in both directions; the handle stays valid until closed.
void ShutdownSocket(SocketHandle socket);
void CloseSocket(SocketHandle socket);

// The service side, for stormbell-sim: a socket listening on 127.0.0.1:port
// (0: any free port) with address reuse, so that a new run can listen while the
// last one's connections linger; kInvalidSocket on failure.
[[nodiscard]] SocketHandle ListenLoopback(int port);
// A server socket of the bridge's own on 127.0.0.1:port that no other program
// shares: a port another program listens on fails (no address sharing on
// Windows, where a reusing socket could take over a port in use).
[[nodiscard]] SocketHandle ListenLoopbackAlone(int port);
// Calls on the socket return at once instead of waiting (kSocketWouldBlock).
bool SetNonBlocking(SocketHandle socket);

// One socket of a wait on several.
struct SocketWait {
  SocketHandle socket = kInvalidSocket;
  bool wantRead = false;
  bool wantWrite = false;
  // Results: data, a connection or the end to take; room to send; an error.
  bool readable = false;
  bool writable = false;
  bool failed = false;
};
// Waits at most timeoutMs until one of the sockets is ready as asked; the
// number that are, 0 on time-out, negative on an error of the wait itself.
int WaitSockets(SocketWait* sockets, std::size_t count, std::uint32_t timeoutMs);

// The port a socket is bound to; 0 when unknown.
[[nodiscard]] int BoundPort(SocketHandle socket);
// Takes one pending connection; kInvalidSocket when none could be taken.
[[nodiscard]] SocketHandle AcceptConnection(SocketHandle listener);

}  // namespace platform
