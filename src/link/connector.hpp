#pragma once
// The bridge's end of the link to the Stormbell app: a TCP client to
// 127.0.0.1, its receive and timer threads, and the messages the bridge sends
// back. The bytes are cut into messages by a Framer, read by ParseRequest, and
// the effect requests wait in a RequestBook.
//
// Threads: the worker (Start, the queue, the sends), one connection attempt at a
// time (Connect), one receive thread per link (Run: framing and inbound
// handling, type-240 replies) and one timer thread per Connector (RunTimer:
// expiry of unanswered requests).
//
// Each link's socket is shared by whoever uses it (the attempt, the receive
// thread, a send under way) and closed when the last of them lets go, so its
// number is never reused under a thread that may still read or send on it; a
// loss only shuts it down and forgets it. A send meant for a link that is gone
// fails on the dead socket and is dropped.
//
// Locks: connectionLock_ (the current link, the attempt's thread) and the
// book's lock are each held only for short steps, never across a send or a
// receive, and never one inside the other. sendLock_ is held across the send
// of one message and nothing else is taken inside it. The logger's mutex is
// taken inside connectionLock_.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "link/command.hpp"
#include "link/framer.hpp"
#include "link/request_book.hpp"
#include "link/task.hpp"
#include "platform/socket.hpp"

namespace support {
class SessionRecorder;
}

namespace service {

// One link's socket, closed when the last holder lets go.
class LinkSocket {
 public:
  explicit LinkSocket(platform::SocketHandle handle) : handle_(handle) {}
  ~LinkSocket() { platform::CloseSocket(handle_); }
  LinkSocket(const LinkSocket&) = delete;
  LinkSocket& operator=(const LinkSocket&) = delete;
  [[nodiscard]] platform::SocketHandle Handle() const { return handle_; }

 private:
  platform::SocketHandle handle_;
};
using LinkRef = std::shared_ptr<LinkSocket>;

class Connector {
 public:
  // Nanoseconds on a monotonic clock. Tests pass their own to drive the
  // back-off, the silence limit and the expiry without waiting.
  using Clock = std::function<std::int64_t()>;
  // Applies a taken request and answers it.
  using Dispatch = std::function<void(const std::shared_ptr<Command>&)>;

  // Takes each whole message the Connector sends (terminator included), in
  // place of a link: tests and fuzzers follow the answers without a socket.
  using Outbox = std::function<void(std::string_view bytes)>;

  Connector();
  explicit Connector(Clock clock, Outbox outbox = {}, QueueBound bound = {});
  // The bridge's Connector is never destroyed (detached threads may use it while
  // the process ends). Tests destroy theirs: this stops and joins its threads.
  ~Connector();
  Connector(const Connector&) = delete;
  Connector& operator=(const Connector&) = delete;

  // The session's recorder, set before the first Start: every message in and
  // out (an expiry's answer marked), every link made and lost.
  void SetRecorder(support::SessionRecorder* recorder) {
    recorder_ = recorder;
    book_.SetRecorder(recorder);
  }
  // With an outbox only: a link comes up (LinksMade counts it) or goes, as the
  // caller says (a replay follows its recording).
  void SetOutboxLinked(bool up);

  // Connection upkeep, called every worker cycle: returns at once. Starts an
  // attempt on a thread of its own when the link is down (2 s after a refused
  // attempt at the earliest), and drops a link whose threads are gone.
  void Start(const std::string& port);
  // Drops the link, logging the reason once per loss.
  void Disconnect(const char* reason);
  void ForceReconnect();
  // At shut-down: drops the link without a log line and starts no thread any
  // more; the threads it has end on their own soon after. Takes no lock for
  // good, so that it may run while the process ends.
  void Close();
  // True while the link has a socket and no attempt is under way.
  [[nodiscard]] bool IsConnected() const;
  // Links made so far, counted before IsConnected says so: a new value is a new
  // link, even when a reconnect came and went between two looks.
  [[nodiscard]] std::uint32_t LinksMade() const { return linksMade_.load(); }

  // Frames one read and handles each message; a message whose handling fails is
  // traced ("Run error: ...") and skipped, the rest of the read goes on. A
  // message over the size cap is skipped with one WARN line.
  void HandleReceived(const char* data, std::size_t length);
  // One framed message from the service (without its terminator); a ping is
  // answered on the current link.
  void HandleMessage(std::string_view message);

  // The queue of effect requests, in id order, and the state-request slot. A
  // request the full queue cannot take is answered at once: status 1, "busy".
  void EnqueueCommand(std::shared_ptr<Command> command);
  void PostStateRequest(std::uint32_t id);
  [[nodiscard]] std::int32_t QueuedCount();
  // The queued command with the smallest id (now tracked as taken), or empty.
  [[nodiscard]] std::shared_ptr<Command> PopCommand();
  // The worker's handling of a command PopCommand gave it: not applied when the
  // expiry has answered it already; when dispatch throws, the expiry answers it
  // in time (and the exception goes on to the caller). Dispatch answers every
  // request itself; one it returns from unanswered gets status 3 here, with a
  // WARN, rather than no answer at all. The book forgets the request once
  // dispatch has returned.
  void HandleTaken(const std::shared_ptr<Command>& command, const Dispatch& dispatch);
  [[nodiscard]] bool TakeStateRequest(std::uint32_t& id);
  // Whole milliseconds since construction; stamps every Command.
  [[nodiscard]] std::int64_t ElapsedMs() const;

  // Responses to effect requests, plain and with the time left of a timed effect.
  // While HandleTaken applies a request, a response under its id is that
  // request's answer: the first one goes out, any later one is dropped. Every
  // other response is a report on an effect that runs (paused, resumed, ended),
  // sent as it is: it answers no request in the book, whatever its id.
  void Respond(std::uint32_t id, std::int32_t status, const std::string& message);
  void Respond(std::uint32_t id, std::int32_t status, const std::string& message, std::int32_t timeRemaining);
  // The game's state (a GameState code) for the request id, or 0 when not asked.
  void SendGameUpdate(std::uint32_t id, std::int32_t state);

  // One pass of the timer thread: answers with status 1 every start request
  // that has waited more than 15000 ms. Sends with no lock held.
  void RunTimerPass();

 private:
  bool Connect(const std::string& port);
  bool ConnectOn(const std::string& port, LinkRef& attempt);
  void Run(const LinkRef& link);
  void Receive(const LinkRef& link, const char* data, std::size_t length);
  void HandleMessageFrom(const LinkRef& link, std::string_view message);
  void RunTimer();
  // The socket of an established link, or empty.
  [[nodiscard]] LinkRef CurrentLink();
  [[nodiscard]] bool IsCurrent(const LinkRef& link);
  // Disconnect, but only while the link is still that one (any link when null).
  void DisconnectIf(const LinkSocket* expected, const char* reason);
  void DisconnectLocked(const LinkSocket* expected, const char* reason);
  // Whether a response under this id may go out (see Respond).
  [[nodiscard]] bool MayRespond(std::uint32_t id);
  // expiry: the timer's answer to a request left too long.
  void SendResponse(std::string text, bool expiry = false);
  // On the current link; on a given one (a ping's reply goes back the way the
  // ping came). Whole or not at all: a message cut short drops the link.
  void SendBytes(const std::string& bytes, bool expiry = false);
  // The recorder's line for a message sent (its terminator left off).
  void NoteSent(const std::string& bytes, bool expiry);
  void SendOn(const LinkRef& link, const std::string& bytes);
  [[nodiscard]] std::int64_t NowNs() const { return clock_(); }

  Clock clock_;
  Outbox outbox_;
  support::SessionRecorder* recorder_ = nullptr;
  RequestBook book_;
  Framer framer_;  // the receive thread's; a fresh one for each link
  Task recvTask_;
  Task timerTask_;
  Task connectTask_;
  std::int64_t createdAt_ = 0;
  std::atomic<bool> linked_{false};  // link_ is set
  std::atomic<bool> recvRunning_{false};
  std::atomic<bool> connecting_{false};
  std::atomic<bool> timerRunning_{false};
  std::atomic<std::uint32_t> linksMade_{0};
  std::atomic<std::int64_t> lastConnectFailure_{0};
  std::mutex connectionLock_;
  LinkRef link_;  // under connectionLock_: the link's socket, set once the socket exists

  // The request HandleTaken is applying, or null.
  std::atomic<const Command*> answering_{nullptr};
  // Held for the whole of one message, so that the sending threads never
  // interleave within one (a message may take more than one send call).
  std::mutex sendLock_;

  std::atomic<bool> stopping_{false};
  std::mutex timerMutex_;
  std::condition_variable timerWake_;
};

}  // namespace service
