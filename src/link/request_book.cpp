// The request book: queue, taken requests, expiry and the state-request slot.
#include "link/request_book.hpp"

#include "link/protocol.hpp"

namespace service {

void RequestBook::Enqueue(std::shared_ptr<Command> command) {
  std::lock_guard lock(lock_);
  const std::uint32_t id = command->id;
  pending_[id] = std::move(command);
}

std::int32_t RequestBook::QueuedCount() {
  std::lock_guard lock(lock_);
  return static_cast<std::int32_t>(pending_.size());
}

std::shared_ptr<Command> RequestBook::Pop() {
  std::lock_guard lock(lock_);
  if (pending_.empty()) return nullptr;
  auto first = pending_.begin();
  std::shared_ptr<Command> command = first->second;
  // What was taken under this id before is forgotten, unless it still waits
  // for its answer (its dispatch threw): then the expiry still owes it one.
  Taken& slot = taken_[first->first];
  if (slot.command && slot.answer == Answer::Waiting) orphaned_.push_back(std::move(slot));
  slot = Taken{command, Answer::Waiting};
  pending_.erase(first);
  return command;
}

RequestBook::Taken* RequestBook::FindTaken(const Command& command) {
  auto it = taken_.find(command.id);
  if (it == taken_.end() || it->second.command.get() != &command) return nullptr;
  return &it->second;
}

bool RequestBook::BeginDispatch(const Command& command) {
  std::lock_guard lock(lock_);
  Taken* taken = FindTaken(command);
  if (taken == nullptr) return true;  // not from the queue: nothing else answers it
  if (taken->answer == Answer::Expired) return false;
  if (taken->answer == Answer::Waiting) taken->answer = Answer::Dispatching;
  return true;
}

bool RequestBook::EndDispatch(const Command& command) {
  std::lock_guard lock(lock_);
  const Taken* taken = FindTaken(command);
  return taken != nullptr && taken->answer == Answer::Dispatching;
}

void RequestBook::AbandonDispatch(const Command& command) {
  std::lock_guard lock(lock_);
  Taken* taken = FindTaken(command);
  if (taken != nullptr && taken->answer == Answer::Dispatching) {
    taken->answer = Answer::Waiting;
    taken->abandoned = true;
  }
}

bool RequestBook::ClaimAnswer(std::uint32_t id) {
  std::lock_guard lock(lock_);
  auto it = taken_.find(id);
  if (it == taken_.end()) return true;  // a later report of an answered request
  if (it->second.answer == Answer::Expired) return false;
  it->second.answer = Answer::Answered;
  return true;
}

void RequestBook::MarkAnswered(std::uint32_t id) {
  std::lock_guard lock(lock_);
  taken_.erase(id);
}

std::vector<std::shared_ptr<Command>> RequestBook::Expire(std::int64_t nowMs, std::int64_t expiryMs) {
  std::vector<std::shared_ptr<Command>> expired;
  // Stops are not expired while they wait for the worker, which always answers
  // them; one whose dispatch threw would otherwise never be answered.
  auto due = [&](const std::shared_ptr<Command>& command, bool abandoned) {
    return command && (IsStartType(command->type) || abandoned) && nowMs - command->receivedMs > expiryMs;
  };
  std::lock_guard lock(lock_);
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (due(it->second, false)) {
      expired.push_back(it->second);
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& entry : taken_) {
    Taken& taken = entry.second;
    // Kept, marked: the worker may still hold it, and its answer must not follow.
    if (taken.answer == Answer::Waiting && due(taken.command, taken.abandoned)) {
      taken.answer = Answer::Expired;
      expired.push_back(taken.command);
    }
  }
  for (auto it = orphaned_.begin(); it != orphaned_.end();) {
    if (due(it->command, true)) {
      expired.push_back(it->command);
      it = orphaned_.erase(it);
    } else {
      ++it;
    }
  }
  return expired;
}

void RequestBook::PostStateRequest(std::uint32_t id) {
  std::lock_guard lock(lock_);
  stateRequestId_ = id;
  stateRequestPending_ = true;
}

bool RequestBook::TakeStateRequest(std::uint32_t& id) {
  std::lock_guard lock(lock_);
  if (!stateRequestPending_) return false;
  id = stateRequestId_;
  stateRequestPending_ = false;
  stateRequestId_ = 0;
  return true;
}

}  // namespace service
