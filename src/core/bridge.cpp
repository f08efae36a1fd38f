#include "core/bridge.hpp"

#include <exception>
#include <thread>

#include "core/bridge_state.hpp"
#include "core/effect_bindings.hpp"
#include "core/undo_journal_binding.hpp"
#include "core/watchdog.hpp"
#include "core/worker.hpp"
#include "game/save_redirect.hpp"
#include "link/connector.hpp"
#include "overlay/overlay.hpp"
#include "platform/clock.hpp"
#include "support/bridge_config.hpp"
#include "support/logger.hpp"

namespace core {
namespace {

using support::Logger;

constexpr std::uint32_t kDetachGraceMs = 100;
// Longest the detach path waits for the worker to leave a cycle's work. Bounded
// so that unloading can never hang the host.
constexpr std::uint64_t kWorkerQuietWaitMs = 1000;

// Waits, at most limitMs, for the worker to see the stop flag and end. True when
// it no longer touches the effect state or the Connector (ended, or at least
// outside a cycle's work when the time ran out). The wait is on a flag, never on
// the thread itself: a thread's end may need the loader's lock that the detach
// path holds.
bool WaitForWorkerQuiet(BridgeState& bridge, std::uint64_t limitMs) {
  std::uint64_t deadline = platform::TickCount64() + limitMs;
  while (bridge.workerRunning.load()) {
    if (platform::TickCount64() >= deadline) return !bridge.workerBusy.load();
    platform::SleepMs(5);
  }
  return true;
}

bool StartThread(void (*body)(), const char* name) {
  try {
    std::thread(body).detach();
    return true;
  } catch (const std::exception& e) {
    Logger::log(support::kError, "could not start the %s thread: %s", name, e.what());
    return false;
  }
}

}  // namespace

void StartBridge() {
  BridgeState& bridge = Bridge();
  support::Config().load();
  Logger::log(support::kInfo, "Morvane Stormbell bridge starting (version %s)", support::kBridgeVersion);
  // Reads nothing: the journal is read on the worker.
  OpenUndoJournal();
  // The Connector starts the socket library, which must not happen under the
  // loader's lock: the worker creates it on its first cycle.
  bridge.createConnector = true;
  // The overlay is optional: without its thread the bridge runs on.
  try {
    overlay::StartOverlay();
  } catch (const std::exception& e) {
    Logger::log(support::kError, "could not start the overlay thread: %s; running without the overlay", e.what());
  }
  bridge.workerRunning.store(true);
  if (!StartThread(WorkerMain, "worker")) bridge.workerRunning.store(false);
  StartThread(WatchdogMain, "watchdog");
  Logger::log(support::kInfo, "Morvane Stormbell bridge ready on port %s", bridge.linkPort);
}

void StopBridge(bool workerQuiet) {
  BridgeState& bridge = Bridge();
  Logger::log(support::kInfo, "Morvane Stormbell bridge shutting down");
  if (workerQuiet) {
    DiscardTimedEffects();
  } else {
    Logger::log(support::kWarn, "worker still busy at shutdown; timed effects left as they are");
  }
  if (service::Connector* connector = bridge.connector.load()) {
    connector->Close();
    bridge.connector.store(nullptr);
  }
}

void BridgeAttach(platform::ModuleHandle module) {
  Logger::open(module);
  try {
    game::InstallSaveRedirect();
    StartBridge();
  } catch (const std::exception& e) {
    Logger::log(support::kError, "bridge start failed: %s", e.what());
  } catch (...) {
    Logger::log(support::kError, "bridge start failed");
  }
}

void BridgeDetach(bool processExiting) {
  BridgeState& bridge = Bridge();
  bridge.stopRequested.store(true);
  platform::SleepMs(kDetachGraceMs);
  bool quiet = processExiting || WaitForWorkerQuiet(bridge, kWorkerQuietWaitMs);
  try {
    StopBridge(quiet);
    // Unloaded while the game runs: the game's file calls must not reach our
    // hooks once the library's code is gone.
    if (!processExiting) game::RemoveSaveRedirect();
  } catch (...) {
    // Nothing may escape into the host's unload.
  }
  Logger::close();
}

}  // namespace core
