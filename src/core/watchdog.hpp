#pragma once
// The watchdog thread: reports a worker that has not begun a cycle for 15 s.
#include <cstdint>

#include "core/bridge_state.hpp"

namespace core {

void WatchdogMain(BridgeState& bridge);

// True when a report is due: the worker has ticked at least once, not for more
// than 15 s, and the last report is more than 30 s old.
[[nodiscard]] bool WatchdogReportDue(std::uint64_t now, std::uint64_t heartbeat, std::uint64_t lastReport);

}  // namespace core
