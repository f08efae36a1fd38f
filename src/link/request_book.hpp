#pragma once
// The effect requests between their arrival and their answer: the queue
// (pending, taken in ascending id order), the requests the worker has taken,
// and the slot of the latest game-state request. One lock guards it all; it is
// never held while anything is sent.
//
// What the book remembers of a taken request belongs to that request: a newer
// request with the same id (ids start again when the app restarts) starts with
// a clean slate.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "link/command.hpp"

namespace service {

class RequestBook {
 public:
  // Queues a request; a queued one with the same id is replaced and gets no answer.
  void Enqueue(std::shared_ptr<Command> command);
  [[nodiscard]] std::int32_t QueuedCount();
  // The queued request with the smallest id, now taken; empty when none waits.
  [[nodiscard]] std::shared_ptr<Command> Pop();

  // The worker is about to apply a request it took: from here on only the
  // worker answers it. False when the expiry has answered it already: it must
  // not be applied.
  [[nodiscard]] bool BeginDispatch(const Command& command);
  // Dispatch returned: true when it left the request without an answer (the
  // caller answers it now); the book forgets it either way once answered.
  [[nodiscard]] bool EndDispatch(const Command& command);
  // Dispatch threw before an answer: the request goes back to the expiry,
  // which answers it in time even when it is a stop.
  void AbandonDispatch(const Command& command);
  // Whether an answer for this id goes out: false only when the expiry has
  // answered the request taken under it. Once true, the expiry leaves it alone.
  [[nodiscard]] bool ClaimAnswer(std::uint32_t id);
  // The taken request under this id is done with.
  void MarkAnswered(std::uint32_t id);
  // Start requests waiting longer than expiryMs at nowMs, queued or taken and
  // not being applied, and requests whose dispatch threw: each is answered by
  // the caller with status 1, once.
  [[nodiscard]] std::vector<std::shared_ptr<Command>> Expire(std::int64_t nowMs, std::int64_t expiryMs);

  // The game-state request: a later one before the worker takes it replaces it.
  void PostStateRequest(std::uint32_t id);
  [[nodiscard]] bool TakeStateRequest(std::uint32_t& id);

 private:
  enum class Answer { Waiting, Dispatching, Answered, Expired };
  struct Taken {
    std::shared_ptr<Command> command;
    Answer answer = Answer::Waiting;
    bool abandoned = false;  // its dispatch threw
  };
  Taken* FindTaken(const Command& command);

  std::mutex lock_;
  std::map<std::uint32_t, std::shared_ptr<Command>> pending_;
  std::map<std::uint32_t, Taken> taken_;
  // Taken, never answered, and their id taken again since: left to the expiry.
  std::vector<Taken> orphaned_;
  bool stateRequestPending_ = false;
  std::uint32_t stateRequestId_ = 0;
};

}  // namespace service
