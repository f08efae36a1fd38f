// The Connector's connection: attempts, loss, the receive loop and the queue.
#include "link/connector.hpp"

#include <array>
#include <chrono>
#include <exception>
#include <thread>

#include "link/text.hpp"
#include "platform/thread_name.hpp"
#include "support/bridge_config.hpp"

namespace service {
namespace {

using platform::kInvalidSocket;
using platform::SocketHandle;

constexpr const char* kHost = "127.0.0.1";
constexpr std::int64_t kRetryAfterRefusalNs = 2'000'000'000;
constexpr std::uint32_t kSendTimeoutMs = 3000;
constexpr std::uint32_t kReceiveTimeoutMs = 30000;
constexpr std::int64_t kSilenceLimitNs = std::int64_t{kReceiveTimeoutMs} * 1'000'000;
constexpr std::size_t kReadSize = 8192;
// The receive thread waits for data in slices of this length, so that it sees a
// dropped link even where closing a socket does not wake a waiting receive.
constexpr std::uint32_t kWaitSliceMs = 100;

std::int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Connector::Connector() : Connector(SteadyNowNs) {}

Connector::Connector(Clock clock) : clock_(std::move(clock)) {
  createdAt_ = NowNs();
  platform::SocketLibraryStartup();
}

Connector::~Connector() {
  stopping_.store(true);
  {
    std::lock_guard wake(timerMutex_);
  }
  timerWake_.notify_all();
  {
    std::lock_guard lock(connectionLock_);
    SocketHandle s = socket_.exchange(kInvalidSocket);
    if (s != kInvalidSocket) {
      platform::ShutdownSocket(s);
      if (s != connectOwned_ && s != readerOwned_) platform::CloseSocket(s);
    }
  }
  connectTask_.Wait();
  recvTask_.Wait();
  timerTask_.Wait();
}

bool Connector::IsConnected() const { return socket_.load() != kInvalidSocket && !connecting_.load(); }

SocketHandle Connector::LinkSocket() const {
  SocketHandle s = socket_.load();
  return connecting_.load() ? kInvalidSocket : s;
}

void Connector::Start(const std::string& port) {
  if (socket_.load() != kInvalidSocket && !connecting_.load()) {
    if (recvRunning_.load() && timerRunning_.load()) return;  // healthy
    Disconnect("recv thread stopped");
  }
  if (connecting_.load()) return;
  // Checking and starting under the lock: a link that an attempt made since the
  // checks above is never replaced by a second attempt.
  std::lock_guard lock(connectionLock_);
  if (connectTask_.Running()) return;  // the attempt is still under way
  connectTask_.Clear();
  if (socket_.load() != kInvalidSocket) return;  // up since; the next check looks at its health
  std::int64_t lastFailure = lastConnectFailure_.load();
  if (lastFailure != 0 && NowNs() - lastFailure < kRetryAfterRefusalNs) return;
  LogConnectionEvent("[Stormbell] Connecting to Stormbell...\n");
  connectTask_.Start([this, port] { Connect(port); });
}

bool Connector::Connect(const std::string& port) {
  platform::NameCurrentThread("sb-connect");
  connecting_.store(true);
  SocketHandle socket = kInvalidSocket;
  bool connected = false;
  try {
    connected = ConnectOn(port, socket);
  } catch (const std::exception& e) {
    LogTrace(u"Connect error: " + BytesToUtf16(e.what()));
    if (socket != kInvalidSocket) {
      std::lock_guard lock(connectionLock_);
      if (connectOwned_ == socket) {
        connectOwned_ = kInvalidSocket;
        socket_.compare_exchange_strong(socket, kInvalidSocket);
        platform::CloseSocket(socket);
      }
    }
    connected = false;
  }
  connecting_.store(false);
  return connected;
}

// Steps of one attempt. socket is the attempt's socket while it owns one.
bool Connector::ConnectOn(const std::string& port, SocketHandle& socket) {
  platform::TcpEndpoint endpoint;
  if (platform::ResolveTcp4(kHost, port.c_str(), endpoint) != 0) return false;
  SocketHandle s = platform::OpenSocket(endpoint);
  if (s == kInvalidSocket) return false;
  {
    std::lock_guard lock(connectionLock_);
    if (stopping_.load()) {
      platform::CloseSocket(s);
      return false;
    }
    socket_.store(s);
    connectOwned_ = s;
  }
  socket = s;

  if (!platform::ConnectSocket(s, endpoint)) {
    {
      std::lock_guard lock(connectionLock_);
      connectOwned_ = kInvalidSocket;
      SocketHandle expected = s;
      socket_.compare_exchange_strong(expected, kInvalidSocket);
      platform::CloseSocket(s);
    }
    socket = kInvalidSocket;
    lastConnectFailure_.store(NowNs());
    LogConnectionEvent("[Stormbell] TCP connect failed (is Stormbell running with " + support::Config().packName() +
                       " pack loaded?)\n");
    return false;
  }
  platform::SetSocketTimeouts(s, kSendTimeoutMs, kReceiveTimeoutMs);
  lastConnectFailure_.store(0);
  LogConnectionEvent("[Stormbell] Connected to Stormbell\n");

  // The previous link's receive thread reads a socket that is gone; it ends
  // within one wait slice. A fresh one (with a fresh buffer) serves this link.
  recvTask_.Wait();

  std::lock_guard lock(connectionLock_);
  connectOwned_ = kInvalidSocket;
  if (socket_.load() != s || stopping_.load()) {
    // Dropped (F9, shut-down) while the attempt ran.
    SocketHandle expected = s;
    socket_.compare_exchange_strong(expected, kInvalidSocket);
    platform::CloseSocket(s);
    socket = kInvalidSocket;
    return false;
  }
  // The running flags go up before the threads exist, so that a health check in
  // between never takes the fresh link for a broken one.
  readerOwned_ = s;
  recvRunning_.store(true);
  const bool startTimer = !timerTask_.Started();
  if (startTimer) timerRunning_.store(true);
  connecting_.store(false);
  try {
    recvTask_.Start([this, s] { Run(s); });
  } catch (...) {
    readerOwned_ = kInvalidSocket;
    recvRunning_.store(false);
    if (startTimer) timerRunning_.store(false);
    connectOwned_ = s;  // the handler above closes it
    throw;
  }
  if (startTimer) {
    try {
      timerTask_.Start([this] { RunTimer(); });
    } catch (...) {
      // The next health check drops the link ("recv thread stopped") and tries again.
      timerRunning_.store(false);
      throw;
    }
  }
  socket = kInvalidSocket;  // the receive thread owns it now
  return true;
}

void Connector::Disconnect(const char* reason) {
  std::lock_guard lock(connectionLock_);
  DisconnectLocked(kInvalidSocket, reason);
}

void Connector::DisconnectIf(SocketHandle expected, const char* reason) {
  std::lock_guard lock(connectionLock_);
  DisconnectLocked(expected, reason);
}

void Connector::DisconnectLocked(SocketHandle expected, const char* reason) {
  SocketHandle s = socket_.load();
  if (s == kInvalidSocket) return;
  if (expected != kInvalidSocket && s != expected) return;  // that link is already gone
  socket_.store(kInvalidSocket);
  platform::ShutdownSocket(s);
  // A socket that its attempt or its receive thread still holds is closed by
  // them; closing it here could hand its number to a new socket under their feet.
  if (s != connectOwned_ && s != readerOwned_) platform::CloseSocket(s);
  LogConnectionEvent(std::string("[Stormbell] TCP disconnected (") + reason + ") \xE2\x80\x94 will retry\n");
}

void Connector::ForceReconnect() { Disconnect("F9 hotkey"); }

void Connector::Close() {
  // No waiting here: shut-down must not block behind a thread holding the lock.
  std::unique_lock lock(connectionLock_, std::try_to_lock);
  SocketHandle s = socket_.exchange(kInvalidSocket);
  if (s != kInvalidSocket) {
    platform::ShutdownSocket(s);
    if (lock.owns_lock() && s != connectOwned_ && s != readerOwned_) platform::CloseSocket(s);
  }
  platform::SocketLibraryCleanup();
}

void Connector::ReleaseReader(SocketHandle s) {
  std::lock_guard lock(connectionLock_);
  readerOwned_ = kInvalidSocket;
  // Still the link's socket: the thread ended without a loss, and the health
  // check's "recv thread stopped" closes it. Otherwise it is ours to close.
  if (socket_.load() != s) platform::CloseSocket(s);
}

void Connector::Run(SocketHandle s) {
  platform::NameCurrentThread("sb-recv");
  recvRunning_.store(true);
  struct Exit {
    Connector* self;
    SocketHandle s;
    ~Exit() {
      self->ReleaseReader(s);
      self->recvRunning_.store(false);
    }
  } exit{this, s};
  recvBuffer_.clear();
  std::int64_t lastData = NowNs();
  std::array<char, kReadSize> buffer{};
  try {
    for (;;) {
      if (socket_.load() != s || stopping_.load()) return;
      platform::WaitResult wait = platform::WaitReadable(s, kWaitSliceMs);
      if (wait == platform::WaitResult::TimedOut) {
        if (NowNs() - lastData >= kSilenceLimitNs) {
          DisconnectIf(s, "recv failed");
          return;
        }
        continue;
      }
      buffer.fill(0);
      long long n = platform::ReceiveSome(s, buffer.data(), buffer.size());
      if (n > 0) {
        lastData = NowNs();
        HandleReceived(buffer.data(), static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) {
        DisconnectIf(s, "connection closed");
        return;
      }
      if (platform::LastSocketError() == platform::kSocketWouldBlock) continue;
      DisconnectIf(s, "recv failed");
      return;
    }
  } catch (...) {
    // Not an error the handling knows: the thread ends, and the health check
    // replaces the link.
  }
}

std::int64_t Connector::ElapsedMs() const { return (NowNs() - createdAt_) / 1'000'000; }

void Connector::EnqueueCommand(std::shared_ptr<Command> command) {
  std::lock_guard lock(requestLock_);
  std::uint32_t id = command->id;
  pendingCommands_[id] = std::move(command);
}

void Connector::PostStateRequest(std::uint32_t id) {
  std::lock_guard lock(requestLock_);
  stateRequestId_ = id;
  stateRequestPending_ = true;
}

std::int32_t Connector::QueuedCount() {
  std::lock_guard lock(requestLock_);
  return static_cast<std::int32_t>(pendingCommands_.size());
}

std::shared_ptr<Command> Connector::PopCommand() {
  try {
    std::lock_guard lock(requestLock_);
    if (pendingCommands_.empty()) return nullptr;
    auto first = pendingCommands_.begin();
    std::shared_ptr<Command> command = first->second;
    takenCommands_[first->first] = command;
    pendingCommands_.erase(first);
    return command;
  } catch (const std::exception&) {
    LogTrace(u"PopCommand error\n");
    return nullptr;
  }
}

void Connector::MarkAnswered(std::uint32_t id) {
  std::lock_guard lock(requestLock_);
  takenCommands_.erase(id);
  pendingCommands_.erase(id);
  expiredTaken_.erase(id);
}

bool Connector::TakeStateRequest(std::uint32_t& id) {
  std::lock_guard lock(requestLock_);
  if (!stateRequestPending_) return false;
  id = stateRequestId_;
  stateRequestPending_ = false;
  stateRequestId_ = 0;
  return true;
}

}  // namespace service
