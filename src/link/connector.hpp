#pragma once
// The bridge's end of the link to the Stormbell app: a TCP client to
// 127.0.0.1, its receive and timer threads, the queue of received effect
// requests and the messages the bridge sends back.
//
// Threads: the worker (Start, the queue, the sends), one connection attempt at a
// time (Connect), one receive thread per link (Run: framing and inbound
// handling, type-240 replies) and one timer thread per Connector (RunTimer:
// expiry of unanswered requests).
//
// Locks: requestLock_ (queue, taken set, state request) may be held while
// connectionLock_ (the socket's ownership, the attempt's thread) is taken, never
// the other way round. The logger's mutex is taken inside either.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "link/command.hpp"
#include "link/task.hpp"
#include "platform/socket.hpp"

namespace service {

class Connector {
 public:
  // Nanoseconds on a monotonic clock. Tests pass their own to drive the
  // back-off, the silence limit and the expiry without waiting.
  using Clock = std::function<std::int64_t()>;

  Connector();
  explicit Connector(Clock clock);
  // The bridge's Connector is never destroyed (detached threads may use it while
  // the process ends). Tests destroy theirs: this stops and joins its threads.
  ~Connector();
  Connector(const Connector&) = delete;
  Connector& operator=(const Connector&) = delete;

  // Connection upkeep, called every worker cycle: returns at once. Starts an
  // attempt on a thread of its own when the link is down (2 s after a refused
  // attempt at the earliest), and drops a link whose threads are gone.
  void Start(const std::string& port);
  // Drops the link, logging the reason once per loss.
  void Disconnect(const char* reason);
  void ForceReconnect();
  // At shut-down: closes the socket without a log line and releases the socket library.
  void Close();
  // True while the socket is valid and no attempt is under way.
  [[nodiscard]] bool IsConnected() const;

  // Framing: appends received bytes and takes out every complete message.
  [[nodiscard]] std::vector<std::string> ExtractMessages(const char* data, std::size_t length);
  // Frames one read and handles each message; a message whose handling fails is
  // traced ("Run error: ...") and skipped, the rest of the read goes on.
  void HandleReceived(const char* data, std::size_t length);
  // One framed message from the service (without its terminator).
  void HandleMessage(const std::string& message);

  // The queue of effect requests, in id order, and the state-request slot.
  void EnqueueCommand(std::shared_ptr<Command> command);
  void PostStateRequest(std::uint32_t id);
  [[nodiscard]] std::int32_t QueuedCount();
  // The queued command with the smallest id (now tracked as taken), or empty.
  [[nodiscard]] std::shared_ptr<Command> PopCommand();
  // The request is answered: forget it in the queue and the taken set.
  void MarkAnswered(std::uint32_t id);
  [[nodiscard]] bool TakeStateRequest(std::uint32_t& id);
  // Whole milliseconds since construction; stamps every Command.
  [[nodiscard]] std::int64_t ElapsedMs() const;

  // Responses to effect requests, plain and with the time left of a timed effect.
  void Respond(std::uint32_t id, std::int32_t status, const std::string& message);
  void Respond(std::uint32_t id, std::int32_t status, const std::string& message, std::int32_t timeRemaining);
  // The game's state (a GameState code) for the request id, or 0 when not asked.
  void SendGameUpdate(std::uint32_t id, std::int32_t state);
  // The type-241 reply to a type-240 message, straight on a socket.
  static void SendImmediateReply(platform::SocketHandle socket, std::uint32_t id);

  // One pass of the timer thread: answers with status 1 every start request
  // that has waited more than 15000 ms.
  void RunTimerPass();

 private:
  bool Connect(const std::string& port);
  bool ConnectOn(const std::string& port, platform::SocketHandle& socket);
  void Run(platform::SocketHandle socket);
  void RunTimer();
  // The socket of an established link, or kInvalidSocket.
  [[nodiscard]] platform::SocketHandle LinkSocket() const;
  // Disconnect, but only while the link still uses that socket.
  void DisconnectIf(platform::SocketHandle expected, const char* reason);
  void DisconnectLocked(platform::SocketHandle expected, const char* reason);
  void ReleaseReader(platform::SocketHandle socket);
  // Whether the caller's answer goes out: false when the expiry has already
  // answered a request that the worker took.
  bool ClaimAnswer(std::uint32_t id);
  void SendResponse(std::string text);
  void SendBytes(const std::string& bytes);
  [[nodiscard]] std::int64_t NowNs() const { return clock_(); }

  Clock clock_;
  std::atomic<platform::SocketHandle> socket_{platform::kInvalidSocket};
  std::mutex requestLock_;
  std::map<std::uint32_t, std::shared_ptr<Command>> pendingCommands_;
  std::map<std::uint32_t, std::shared_ptr<Command>> takenCommands_;
  // Taken requests that the expiry answered; cleared by MarkAnswered.
  std::set<std::uint32_t> expiredTaken_;
  Task recvTask_;
  Task timerTask_;
  Task connectTask_;
  std::int64_t createdAt_ = 0;
  std::string recvBuffer_;
  std::atomic<bool> recvRunning_{false};
  std::atomic<bool> connecting_{false};
  std::atomic<bool> timerRunning_{false};
  bool stateRequestPending_ = false;
  std::uint32_t stateRequestId_ = 0;
  std::atomic<std::int64_t> lastConnectFailure_{0};
  std::mutex connectionLock_;
  // Who closes the socket: the attempt that made it until the link is up, then
  // the receive thread that reads it. Under connectionLock_.
  platform::SocketHandle connectOwned_ = platform::kInvalidSocket;
  platform::SocketHandle readerOwned_ = platform::kInvalidSocket;

  std::atomic<bool> stopping_{false};
  std::mutex timerMutex_;
  std::condition_variable timerWake_;
};

}  // namespace service
