// The timer thread: every 500 ms, requests left unanswered for more than
// 15000 ms get status 1 on the bridge's behalf.
#include <chrono>
#include <exception>

#include "link/connector.hpp"
#include "link/outbound.hpp"
#include "link/text.hpp"
#include "platform/thread_name.hpp"

namespace service {
namespace {

constexpr auto kTimerPeriod = std::chrono::milliseconds(500);
constexpr std::int64_t kExpiryMs = 15000;

}  // namespace

void Connector::RunTimer() {
  platform::NameCurrentThread("sb-timer");
  timerRunning_.store(true);
  for (;;) {
    {
      std::unique_lock lock(timerMutex_);
      timerWake_.wait_for(lock, kTimerPeriod, [this] { return stopping_.load(); });
    }
    if (stopping_.load()) break;  // only a test's Connector ever stops
    RunTimerPass();
  }
  timerRunning_.store(false);
}

void Connector::RunTimerPass() {
  try {
    std::lock_guard lock(requestLock_);
    const std::int64_t now = ElapsedMs();
    for (auto* requests : {&pendingCommands_, &takenCommands_}) {
      for (auto it = requests->begin(); it != requests->end();) {
        const std::shared_ptr<Command>& command = it->second;
        const bool start = command && (command->type == 0 || command->type == 1);
        if (start && now - command->receivedMs > kExpiryMs) {
          // Sending takes no lock of ours; a failed send takes connectionLock_,
          // which may nest inside requestLock_.
          SendResponse(BuildResponse(it->first, kStatusRejected, ""));
          // The worker may still be about to answer a request it has taken.
          if (requests == &takenCommands_) expiredTaken_.insert(it->first);
          it = requests->erase(it);
        } else {
          ++it;
        }
      }
    }
  } catch (const std::exception& e) {
    LogTrace(u"RunTimer error: " + BytesToUtf16(e.what()) + u"\n");
  }
}

}  // namespace service
