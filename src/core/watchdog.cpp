#include "core/watchdog.hpp"

#include "core/bridge_state.hpp"
#include "platform/clock.hpp"
#include "support/logger.hpp"

namespace core {

bool WatchdogReportDue(std::uint64_t now, std::uint64_t heartbeat, std::uint64_t lastReport) {
  constexpr std::uint64_t kStallMs = 15000;
  constexpr std::uint64_t kRepeatMs = 30000;
  return heartbeat != 0 && now - heartbeat > kStallMs && now - lastReport > kRepeatMs;
}

void WatchdogMain(BridgeState& bridge) {
  if (bridge.stopRequested.load()) return;
  std::uint64_t lastReport = 0;
  for (;;) {
    // A second between looks, in slices, so that a stop is seen at once.
    for (int slice = 0; slice < 20 && !bridge.stopRequested.load(); ++slice) platform::SleepMs(50);
    if (bridge.stopRequested.load()) return;
    try {
      std::uint64_t heartbeat = bridge.workerHeartbeat.load();
      if (heartbeat != 0) {
        std::uint64_t now = platform::TickCount64();
        if (WatchdogReportDue(now, heartbeat, lastReport)) {
          lastReport = now;
          support::Logger::log(support::kWarn,
                               "worker thread has not ticked for %llu ms \xE2\x80\x94 stuck in stage '%s' (last effect: %s)",
                               static_cast<unsigned long long>(now - heartbeat), bridge.workerStage.load(),
                               bridge.LastEffectLabel().c_str());
        }
      }
    } catch (...) {
      // A report that could not be built is skipped; the watchdog goes on.
    }
    if (bridge.stopRequested.load()) return;
  }
}

}  // namespace core
