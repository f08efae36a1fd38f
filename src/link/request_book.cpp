// The request book: queue, taken requests, expiry and the state-request slot.
#include "link/request_book.hpp"

#include <algorithm>

#include "support/session_recorder.hpp"

namespace service {

std::size_t RequestBook::Footprint(const Command& command) {
  return sizeof(Command) + command.code.capacity() + command.viewer.capacity() + command.parameters.capacity();
}

bool RequestBook::Enqueue(std::shared_ptr<Command> command) {
  const std::size_t size = Footprint(*command);
  std::lock_guard lock(lock_);
  const std::uint32_t id = command->id;
  auto replaced = pending_.find(id);
  const std::size_t count = pending_.size() - (replaced != pending_.end() ? 1 : 0);
  const std::size_t bytes = pendingBytes_ - (replaced != pending_.end() ? Footprint(*replaced->second) : 0);
  const bool full = count + 1 > bound_.requests || bytes + size > bound_.bytes;
  if (recorder_ != nullptr) recorder_->Note(support::SessionLine("arrive").Num("id", id).Num("r", full ? 1 : 0));
  if (full) return false;
  pendingBytes_ = bytes + size;
  pending_[id] = std::move(command);
  return true;
}

std::int32_t RequestBook::QueuedCount() {
  std::lock_guard lock(lock_);
  return static_cast<std::int32_t>(pending_.size());
}

std::size_t RequestBook::QueuedBytes() {
  std::lock_guard lock(lock_);
  return pendingBytes_;
}

std::shared_ptr<Command> RequestBook::Pop() {
  std::lock_guard lock(lock_);
  if (pending_.empty()) return nullptr;
  auto first = pending_.begin();
  std::shared_ptr<Command> command = first->second;
  taken_.reserve(taken_.size() + 1);  // so that nothing below throws with the queue half changed
  pendingBytes_ -= Footprint(*command);
  pending_.erase(first);
  taken_.push_back(Taken{command, Answer::Waiting});
  if (recorder_ != nullptr) recorder_->Note(support::SessionLine("take").Num("id", command->id));
  return command;
}

std::vector<RequestBook::Taken>::iterator RequestBook::FindTaken(const Command& command) {
  return std::find_if(taken_.begin(), taken_.end(), [&](const Taken& t) { return t.command.get() == &command; });
}

bool RequestBook::BeginDispatch(const Command& command) {
  std::lock_guard lock(lock_);
  auto taken = FindTaken(command);
  if (taken == taken_.end()) return true;  // not from the queue: nothing else answers it
  if (taken->answer == Answer::Expired) {
    taken_.erase(taken);
    return false;
  }
  if (taken->answer == Answer::Waiting) taken->answer = Answer::Dispatching;
  return true;
}

bool RequestBook::ClaimAnswer(const Command& command) {
  std::lock_guard lock(lock_);
  auto taken = FindTaken(command);
  if (taken == taken_.end()) return true;
  if (taken->answer == Answer::Expired || taken->answer == Answer::Answered) return false;
  taken->answer = Answer::Answered;
  return true;
}

bool RequestBook::EndDispatch(const Command& command) {
  std::lock_guard lock(lock_);
  auto taken = FindTaken(command);
  if (taken == taken_.end()) return false;
  const bool unanswered = taken->answer == Answer::Dispatching;
  taken_.erase(taken);
  return unanswered;
}

void RequestBook::AbandonDispatch(const Command& command) {
  std::lock_guard lock(lock_);
  auto taken = FindTaken(command);
  if (taken == taken_.end()) return;
  if (taken->answer == Answer::Dispatching) {
    taken->answer = Answer::Waiting;
    taken->abandoned = true;
  } else {
    taken_.erase(taken);
  }
}

std::vector<std::shared_ptr<Command>> RequestBook::Expire(std::int64_t nowMs, std::int64_t expiryMs) {
  std::vector<std::shared_ptr<Command>> expired;
  // Starts and stops alike: a stop that waits as long (the worker takes nothing
  // while the game window is gone) is answered as a start is.
  auto due = [&](const Command& command) { return nowMs - command.receivedMs > expiryMs; };
  std::lock_guard lock(lock_);
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (due(*it->second)) {
      pendingBytes_ -= Footprint(*it->second);
      expired.push_back(std::move(it->second));
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  // One the worker still holds is kept, marked, so that it is not applied; one
  // whose dispatch threw is forgotten.
  std::erase_if(taken_, [&](Taken& taken) {
    if (taken.answer != Answer::Waiting || !due(*taken.command)) return false;
    expired.push_back(taken.command);
    if (taken.abandoned) return true;
    taken.answer = Answer::Expired;
    return false;
  });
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
