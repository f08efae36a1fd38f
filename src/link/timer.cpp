// The timer thread: every 500 ms, start requests left unanswered for more than
// 15000 ms get status 1 on the bridge's behalf.
#include <chrono>
#include <exception>
#include <vector>

#include "link/connector.hpp"
#include "link/outbound.hpp"
#include "link/protocol.hpp"
#include "link/text.hpp"

namespace service {
namespace {

constexpr auto kTimerPeriod = std::chrono::milliseconds(500);

}  // namespace

void Connector::RunTimer() {
  timerRunning_.store(true);
  for (;;) {
    {
      std::unique_lock lock(timerMutex_);
      timerWake_.wait_for(lock, kTimerPeriod, [this] { return stopping_.load(); });
    }
    if (stopping_.load()) break;  // closed
    RunTimerPass();
  }
  timerRunning_.store(false);
}

void Connector::RunTimerPass() {
  try {
    // Marked answered in the book first, sent after with no lock held: a send
    // may block for its whole time-out.
    const std::vector<std::shared_ptr<Command>> expired = book_.Expire(ElapsedMs(), kExpiryMs);
    for (const auto& command : expired) SendResponse(BuildResponse(command->id, kStatusRejected, ""), true);
  } catch (const std::exception& e) {
    LogTrace(std::string("RunTimer error: ") + e.what() + "\n");
  }
}

}  // namespace service
