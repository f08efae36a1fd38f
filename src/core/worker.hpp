#pragma once
// The worker thread: the only thread that touches game memory and effect state.
#include <functional>

#include "core/bridge_root.hpp"

namespace core {

void WorkerMain(BridgeRoot& bridge);

// One cycle of the worker; false when the stop flag ended the thread.
bool RunWorkerCycle(BridgeRoot& bridge);

// The game-window check with its suspension: true when the cycle goes on,
// false when game access is suspended for this cycle (the window is gone).
bool CheckGameWindow(BridgeState& bridge, bool windowPresent);

// Runs one part of a cycle, turning any exception into the cycle's WARN line.
// True when it ran to the end.
bool RunGuarded(const std::function<void()>& work);

}  // namespace core
