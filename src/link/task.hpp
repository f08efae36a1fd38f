#pragma once
// A thread of the Connector: detached (the process may end while it runs, and
// nothing ever has to join it), yet its end can be tested without waiting and
// waited for.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/threads.hpp"

namespace service {

class Task {
 public:
  // Runs body on a new thread named name; throws what thread creation throws.
  template <typename Body>
  void Start(const char* name, Body body) {
    auto state = std::make_shared<State>();
    platform::StartThread(name, [state, body = std::move(body)]() mutable {
      try {
        body();
      } catch (...) {
        // Finished all the same: whoever waits for this thread is let go.
      }
      state->Finish();
    });
    state_ = std::move(state);
  }
  // A thread was started and has not finished.
  [[nodiscard]] bool Running() const { return state_ && !state_->Finished(); }
  // True when a thread was ever started.
  [[nodiscard]] bool Started() const { return state_ != nullptr; }
  // Waits until the thread has finished its body (at once when none runs).
  void Wait() const {
    if (state_) state_->Wait();
  }
  // Forgets a finished thread.
  void Clear() { state_.reset(); }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    void Finish() {
      std::lock_guard lock(mutex);
      done = true;
      finished.notify_all();
    }
    bool Finished() {
      std::lock_guard lock(mutex);
      return done;
    }
    void Wait() {
      std::unique_lock lock(mutex);
      finished.wait(lock, [this] { return done; });
    }
  };
  std::shared_ptr<State> state_;
};

}  // namespace service
