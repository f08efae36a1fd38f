// Standard input and sockets on Windows. A thread reads standard input (a pipe
// or a console, neither of which a socket wait can watch) into a buffer and
// sets an event; the wait watches that event and one event that the sockets
// signal for the time of the wait.
#include <winsock2.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/console_input.hpp"

namespace platform {
namespace {

struct StandardInput {
  std::mutex mutex;
  std::string bytes;
  bool ended = false;
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // set while bytes or the end wait
};

StandardInput& Input() {
  // Never destroyed: its thread may still be blocked in a read when the program ends.
  static StandardInput* const input = new StandardInput();
  return *input;
}

void ReadStandardInputThread() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[4096];
  for (;;) {
    DWORD n = 0;
    BOOL ok = in != nullptr && in != INVALID_HANDLE_VALUE && ReadFile(in, buffer, sizeof buffer, &n, nullptr);
    StandardInput& input = Input();
    std::lock_guard lock(input.mutex);
    if (!ok || n == 0) {
      input.ended = true;
      SetEvent(input.ready);
      return;
    }
    input.bytes.append(buffer, n);
    SetEvent(input.ready);
  }
}

std::atomic<bool> stopRequested{false};

BOOL WINAPI OnConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  stopRequested.store(true);
  return TRUE;
}

// Which sockets have something, without waiting; sets nothing for invalid ones.
void CheckSockets(SocketHandle listener, SocketHandle client, InputReady& ready) {
  fd_set readable;
  FD_ZERO(&readable);
  if (listener != kInvalidSocket) FD_SET(static_cast<SOCKET>(listener), &readable);
  if (client != kInvalidSocket) FD_SET(static_cast<SOCKET>(client), &readable);
  if (readable.fd_count == 0) return;
  timeval now{0, 0};
  if (::select(0, &readable, nullptr, nullptr, &now) <= 0) return;
  ready.listener = listener != kInvalidSocket && FD_ISSET(static_cast<SOCKET>(listener), &readable);
  ready.client = client != kInvalidSocket && FD_ISSET(static_cast<SOCKET>(client), &readable);
}

InputReady Check(SocketHandle listener, SocketHandle client, bool console) {
  InputReady ready;
  CheckSockets(listener, client, ready);
  if (console) {
    StandardInput& input = Input();
    std::lock_guard lock(input.mutex);
    ready.console = !input.bytes.empty() || input.ended;
  }
  return ready;
}

bool Any(const InputReady& ready) { return ready.listener || ready.client || ready.console; }

}  // namespace

void StartStandardInput() {
  (void)Input();
  std::thread(ReadStandardInputThread).detach();
}

long long ReadStandardInput(char* buffer, std::size_t size) {
  StandardInput& input = Input();
  std::lock_guard lock(input.mutex);
  if (input.bytes.empty()) {
    if (input.ended) return 0;
    ResetEvent(input.ready);
    return -1;
  }
  std::size_t n = input.bytes.size() < size ? input.bytes.size() : size;
  input.bytes.copy(buffer, n);
  input.bytes.erase(0, n);
  if (input.bytes.empty() && !input.ended) ResetEvent(input.ready);
  return static_cast<long long>(n);
}

InputReady WaitForInput(SocketHandle listener, SocketHandle client, bool console, std::uint32_t timeoutMs) {
  InputReady ready = Check(listener, client, console);
  if (Any(ready) || timeoutMs == 0) return ready;

  // Asking for events on a socket that already has some signals the event at once.
  static const WSAEVENT socketEvent = WSACreateEvent();
  WSAResetEvent(socketEvent);
  SocketHandle sockets[2] = {listener, client};
  for (SocketHandle s : sockets) {
    if (s != kInvalidSocket) (void)WSAEventSelect(static_cast<SOCKET>(s), socketEvent, FD_ACCEPT | FD_READ | FD_CLOSE);
  }
  HANDLE handles[2] = {socketEvent, Input().ready};
  (void)WaitForMultipleObjects(console ? 2 : 1, handles, FALSE, timeoutMs);
  // Back to plain blocking sockets (event selection made them non-blocking).
  for (SocketHandle s : sockets) {
    if (s == kInvalidSocket) continue;
    (void)WSAEventSelect(static_cast<SOCKET>(s), nullptr, 0);
    u_long blocking = 0;
    (void)ioctlsocket(static_cast<SOCKET>(s), FIONBIO, &blocking);
  }
  return Check(listener, client, console);
}

void WatchStopRequests() { (void)SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

bool StopRequested() { return stopRequested.load(); }

}  // namespace platform
