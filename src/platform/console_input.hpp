#pragma once
// A one-threaded console program's input (stormbell-sim): standard input and
// sockets, waited for together.
#include <cstddef>
#include <cstdint>

#include "platform/socket.hpp"

namespace platform {

// Begins reading standard input; once, before the first wait that watches it.
// (Windows cannot wait on a pipe and a socket at once: a thread of its own
// reads standard input into a buffer there.)
void StartStandardInput();
// Bytes that standard input has ready: a count above 0; 0 at its end; -1 when
// nothing is ready now.
[[nodiscard]] long long ReadStandardInput(char* buffer, std::size_t size);

struct InputReady {
  bool listener = false;  // a connection to accept
  bool client = false;    // data, the end of the stream, or an error to receive
  bool console = false;   // standard input to read
};
// Waits at most timeoutMs until one of them has something; a kInvalidSocket is
// not watched, nor standard input when console is false. Sockets stay blocking.
[[nodiscard]] InputReady WaitForInput(SocketHandle listener, SocketHandle client, bool console,
                                      std::uint32_t timeoutMs);

// Ctrl+C, and on Linux SIGTERM, set a flag instead of ending the program.
void WatchStopRequests();
[[nodiscard]] bool StopRequested();

}  // namespace platform
