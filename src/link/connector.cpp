// The Connector's connection: attempts, loss, and the queue's entry points.
#include "link/connector.hpp"

#include <chrono>
#include <exception>
#include <thread>

#include "link/outbound.hpp"
#include "link/protocol.hpp"
#include "link/text.hpp"
#include "support/bridge_config.hpp"
#include "support/logger.hpp"
#include "support/session_recorder.hpp"

namespace service {
namespace {

using platform::kInvalidSocket;
using platform::SocketHandle;

constexpr const char* kHost = "127.0.0.1";
constexpr std::int64_t kRetryAfterRefusalNs = 2'000'000'000;
constexpr std::uint32_t kSendTimeoutMs = 3000;
constexpr std::uint32_t kReceiveTimeoutMs = 30000;
constexpr int kCloseLockWaitMs = 100;

// Takes lock's mutex when it comes free within limitMs.
template <typename Lock>
bool TryLockFor(Lock& lock, int limitMs) {
  for (int waited = 0;; ++waited) {
    if (lock.try_lock()) return true;
    if (waited >= limitMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Connector::Connector() : Connector(SteadyNowNs) {}

Connector::Connector(Clock clock, Outbox outbox, QueueBound bound)
    : clock_(std::move(clock)), outbox_(std::move(outbox)), book_(bound) {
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
    if (link_) platform::ShutdownSocket(link_->Handle());
    link_.reset();
    linked_.store(false);
  }
  connectTask_.Wait();
  recvTask_.Wait();
  timerTask_.Wait();
}

bool Connector::IsConnected() const { return linked_.load() && !connecting_.load(); }

LinkRef Connector::CurrentLink() {
  std::lock_guard lock(connectionLock_);
  return connecting_.load() ? nullptr : link_;
}

bool Connector::IsCurrent(const LinkRef& link) {
  std::lock_guard lock(connectionLock_);
  return link_ == link;
}

void Connector::Start(const std::string& port) {
  if (linked_.load() && !connecting_.load()) {
    if (recvRunning_.load() && timerRunning_.load()) return;  // healthy
    Disconnect("recv thread stopped");
  }
  if (connecting_.load() || stopping_.load()) return;
  // Checking and starting under the lock: a link that an attempt made since the
  // checks above is never replaced by a second attempt.
  std::lock_guard lock(connectionLock_);
  if (stopping_.load()) return;  // closed: no thread is started any more
  if (connectTask_.Running()) return;  // the attempt is still under way
  connectTask_.Clear();
  if (link_) return;  // up since; the next check looks at its health
  std::int64_t lastFailure = lastConnectFailure_.load();
  if (lastFailure != 0 && NowNs() - lastFailure < kRetryAfterRefusalNs) return;
  LogConnectionEvent("[Stormbell] Connecting to Stormbell...\n");
  connectTask_.Start("sb-connect", [this, port] { Connect(port); });
}

bool Connector::Connect(const std::string& port) {
  connecting_.store(true);
  LinkRef attempt;
  bool connected = false;
  try {
    connected = ConnectOn(port, attempt);
  } catch (const std::exception& e) {
    LogTrace(std::string("Connect error: ") + e.what());
    if (attempt) {
      std::lock_guard lock(connectionLock_);
      if (link_ == attempt) {
        link_.reset();
        linked_.store(false);
      }
    }
    connected = false;
  }
  connecting_.store(false);
  return connected;  // a socket nobody else holds is closed with attempt
}

// Steps of one attempt. attempt holds the attempt's socket once there is one.
bool Connector::ConnectOn(const std::string& port, LinkRef& attempt) {
  platform::TcpEndpoint endpoint;
  if (platform::ResolveTcp4(kHost, port.c_str(), endpoint) != 0) return false;
  SocketHandle s = platform::OpenSocket(endpoint);
  if (s == kInvalidSocket) return false;
  try {
    attempt = std::make_shared<LinkSocket>(s);
  } catch (...) {
    platform::CloseSocket(s);
    throw;
  }
  {
    std::lock_guard lock(connectionLock_);
    if (stopping_.load()) return false;
    link_ = attempt;
    linked_.store(true);
  }

  if (!platform::ConnectSocket(s, endpoint)) {
    {
      std::lock_guard lock(connectionLock_);
      if (link_ == attempt) {
        link_.reset();
        linked_.store(false);
      }
    }
    lastConnectFailure_.store(NowNs());
    LogConnectionEvent("[Stormbell] TCP connect failed (is Stormbell running with " + support::Config().packName() +
                       " pack loaded?)\n");
    return false;
  }
  platform::SetSocketTimeouts(s, kSendTimeoutMs, kReceiveTimeoutMs);
  lastConnectFailure_.store(0);
  LogConnectionEvent("[Stormbell] Connected to Stormbell\n");

  // The previous link's receive thread reads a socket that is gone; it ends
  // within one wait slice. A fresh one (with a fresh framer) serves this link.
  recvTask_.Wait();

  std::lock_guard lock(connectionLock_);
  if (link_ != attempt || stopping_.load()) return false;  // dropped (F9, shut-down) meanwhile
  // The running flags go up before the threads exist, so that a health check in
  // between never takes the fresh link for a broken one.
  recvRunning_.store(true);
  const bool startTimer = !timerTask_.Started();
  if (startTimer) timerRunning_.store(true);
  const std::uint32_t made = linksMade_.fetch_add(1) + 1;
  if (recorder_ != nullptr) recorder_->Note(support::SessionLine("up").Num("n", made));
  connecting_.store(false);
  try {
    recvTask_.Start("sb-recv", [this, link = attempt] { Run(link); });
  } catch (...) {
    recvRunning_.store(false);
    if (startTimer) timerRunning_.store(false);
    throw;  // the handler above forgets the link
  }
  if (startTimer) {
    try {
      timerTask_.Start("sb-timer", [this] { RunTimer(); });
    } catch (...) {
      // The next health check drops the link ("recv thread stopped") and tries again.
      timerRunning_.store(false);
      throw;
    }
  }
  return true;
}

void Connector::Disconnect(const char* reason) {
  std::lock_guard lock(connectionLock_);
  DisconnectLocked(nullptr, reason);
}

void Connector::DisconnectIf(const LinkSocket* expected, const char* reason) {
  std::lock_guard lock(connectionLock_);
  DisconnectLocked(expected, reason);
}

void Connector::DisconnectLocked(const LinkSocket* expected, const char* reason) {
  if (!link_) return;
  if (expected != nullptr && link_.get() != expected) return;  // that link is already gone
  // Shut down, not closed: whoever still holds the socket sees it fail, and it
  // is closed when the last of them lets go.
  platform::ShutdownSocket(link_->Handle());
  link_.reset();
  linked_.store(false);
  if (recorder_ != nullptr) recorder_->Note(support::SessionLine("down").Text("why", reason));
  LogConnectionEvent(std::string("[Stormbell] TCP disconnected (") + reason + ") \xE2\x80\x94 will retry\n");
}

void Connector::SetOutboxLinked(bool up) {
  if (!outbox_ || up == linked_.load()) return;
  if (up) {
    const std::uint32_t made = linksMade_.fetch_add(1) + 1;
    if (recorder_ != nullptr) recorder_->Note(support::SessionLine("up").Num("n", made));
  } else if (recorder_ != nullptr) {
    recorder_->Note(support::SessionLine("down").Text("why", "outbox"));
  }
  linked_.store(up);
}

void Connector::ForceReconnect() { Disconnect("F9 hotkey"); }

void Connector::Close() {
  // From here on no thread of this Connector is started (every start checks
  // the flag under the connection lock) and the timer ends at its next wake.
  stopping_.store(true);
  // The locks are only ever held for short steps; closing waits for them a
  // little, never for good (a thread killed at process exit may hold one).
  std::unique_lock lock(connectionLock_, std::defer_lock);
  if (TryLockFor(lock, kCloseLockWaitMs)) {
    if (link_) platform::ShutdownSocket(link_->Handle());
    link_.reset();
    linked_.store(false);
    lock.unlock();
  }
  std::unique_lock wake(timerMutex_, std::defer_lock);
  if (TryLockFor(wake, kCloseLockWaitMs)) wake.unlock();
  timerWake_.notify_all();
  // The socket library stays started: its clean-up may load and free the
  // system's providers, which is not allowed while the library is unloaded.
  // Starting it again later only counts up.
}

std::int64_t Connector::ElapsedMs() const { return (NowNs() - createdAt_) / 1'000'000; }

void Connector::EnqueueCommand(std::shared_ptr<Command> command) {
  const std::uint32_t id = command->id;
  if (book_.Enqueue(std::move(command))) return;
  support::Logger::log(support::kWarn, "[Stormbell] request %u turned away: the queue is full", id);
  SendResponse(BuildResponse(id, kStatusRejected, kBusyMessage));
}

void Connector::PostStateRequest(std::uint32_t id) { book_.PostStateRequest(id); }

std::int32_t Connector::QueuedCount() { return book_.QueuedCount(); }

std::shared_ptr<Command> Connector::PopCommand() {
  try {
    return book_.Pop();
  } catch (const std::exception&) {
    LogTrace("PopCommand error\n");
    return nullptr;
  }
}

void Connector::HandleTaken(const std::shared_ptr<Command>& command, const Dispatch& dispatch) {
  // Not applied when the expiry has told the app it failed: that would contradict it.
  if (!book_.BeginDispatch(*command)) return;
  answering_.store(command.get());
  try {
    dispatch(command);
  } catch (...) {
    answering_.store(nullptr);
    book_.AbandonDispatch(*command);
    throw;
  }
  answering_.store(nullptr);
  if (book_.EndDispatch(*command)) {
    support::Logger::log(support::kWarn, "[Stormbell] request %u left without an answer; answered %d", command->id,
                         kStatusNotApplied);
    SendResponse(BuildResponse(command->id, kStatusNotApplied, kNotAppliedMessage));
  }
}

bool Connector::TakeStateRequest(std::uint32_t& id) { return book_.TakeStateRequest(id); }

}  // namespace service
