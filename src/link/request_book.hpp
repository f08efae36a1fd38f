#pragma once
// The effect requests between their arrival and their answer: the queue
// (pending, taken in ascending id order), the requests the worker has taken
// and not yet answered, and the slot of the latest game-state request. One
// lock guards it all; it is never held while anything is sent.
//
// A taken request is known by the request itself, never by its id: the app
// uses ids again (it counts from 1 after a restart, and it may send a new
// request under the id of an effect that still runs), so an id names different
// requests over time, and what happens to one of them never marks another.
//
// The queue is bounded by count and by bytes: while the worker takes nothing
// (the game window is gone, the link is down) a flood of requests is turned
// away at the door instead of growing the game's process.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "link/command.hpp"

namespace support {
class SessionRecorder;
}

namespace service {

// How much the queue holds at most.
struct QueueBound {
  std::size_t requests = 1024;
  std::size_t bytes = std::size_t{16} << 20;
};

class RequestBook {
 public:
  explicit RequestBook(QueueBound bound = {}) : bound_(bound) {}

  // The session's recording: each request's arrival at the queue
  // ({"e":"arrive","id":..,"r":0 queued, 1 turned away}) and each take
  // ({"e":"take","id":..}) are noted under the book's lock, so that the
  // recording has them in the very order the queue decided them.
  void SetRecorder(support::SessionRecorder* recorder) { recorder_ = recorder; }

  // Queues a request; a queued one with the same id is replaced and gets no
  // answer (an answer under that id would read as the new one's). False when
  // the queue is full: the request is not queued, the caller answers it.
  [[nodiscard]] bool Enqueue(std::shared_ptr<Command> command);
  [[nodiscard]] std::int32_t QueuedCount();
  // What the queued requests take, as QueuedBytes counts it.
  [[nodiscard]] std::size_t QueuedBytes();
  // The queued request with the smallest id, now taken; empty when none waits.
  [[nodiscard]] std::shared_ptr<Command> Pop();

  // The worker is about to apply a request it took: from here on only the
  // worker answers it. False when the expiry has answered it already: it must
  // not be applied (and the book has forgotten it).
  [[nodiscard]] bool BeginDispatch(const Command& command);
  // An answer for this request is about to go out: false when the expiry has
  // answered it or when it has its answer already. A request the book does not
  // hold (not taken from the queue) may always be answered.
  [[nodiscard]] bool ClaimAnswer(const Command& command);
  // Dispatch returned: true when it left the request without an answer (the
  // caller answers it now). The book forgets the request either way.
  [[nodiscard]] bool EndDispatch(const Command& command);
  // Dispatch threw before an answer: the request goes back to the expiry,
  // which answers it in time; one that was answered is forgotten.
  void AbandonDispatch(const Command& command);
  // Requests waiting longer than expiryMs at nowMs, queued or taken and not
  // being applied: each is answered by the caller with status 1, once.
  [[nodiscard]] std::vector<std::shared_ptr<Command>> Expire(std::int64_t nowMs, std::int64_t expiryMs);

  // The game-state request: a later one before the worker takes it replaces it.
  void PostStateRequest(std::uint32_t id);
  [[nodiscard]] bool TakeStateRequest(std::uint32_t& id);

  // What one queued request counts against the bound's bytes.
  [[nodiscard]] static std::size_t Footprint(const Command& command);

 private:
  enum class Answer { Waiting, Dispatching, Answered, Expired };
  struct Taken {
    std::shared_ptr<Command> command;
    Answer answer = Answer::Waiting;
    bool abandoned = false;  // its dispatch threw: the worker holds it no more
  };
  // The taken entry of this very request, or taken_.end().
  std::vector<Taken>::iterator FindTaken(const Command& command);

  QueueBound bound_;
  support::SessionRecorder* recorder_ = nullptr;
  std::mutex lock_;
  std::map<std::uint32_t, std::shared_ptr<Command>> pending_;
  std::size_t pendingBytes_ = 0;
  // In the order they were taken; few at a time (one being applied, and those
  // whose dispatch threw until they expire).
  std::vector<Taken> taken_;
  bool stateRequestPending_ = false;
  std::uint32_t stateRequestId_ = 0;
};

}  // namespace service
