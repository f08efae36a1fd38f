#include "core/bridge.hpp"

#include <exception>
#include <functional>
#include <utility>

#include "core/session_binding.hpp"
#include "core/undo_journal_binding.hpp"
#include "core/watchdog.hpp"
#include "core/worker.hpp"
#include "game/save_redirect.hpp"
#include "game/save_start.hpp"
#include "link/connector.hpp"
#include "overlay/overlay.hpp"
#include "platform/clock.hpp"
#include "platform/process_memory.hpp"
#include "platform/threads.hpp"
#include "support/bridge_config.hpp"
#include "support/logger.hpp"

namespace core {
namespace {

using support::Logger;

// The bridge of the last attach, for the detach: the loader calls the library's
// entry with no way to hand it an object of ours.
BridgeRoot* g_attached = nullptr;

// Longest an unload waits for the worker to end its cycle, and then for every
// thread of ours to be gone. Bounded so that unloading can never hang the game.
constexpr std::uint64_t kEffectsEndWaitMs = 1500;
constexpr std::uint64_t kWorkerEndWaitMs = 2000;
constexpr std::uint64_t kThreadsEndWaitMs = 2000;
// Longest an unload that cannot keep the image waits for the game's calls
// still inside a save hook.
constexpr std::uint64_t kHookCallsWaitMs = 2000;

// Waits, at most limitMs, until done() holds. The wait is on flags and counts,
// never on a thread itself: a thread's end needs the loader's lock, which the
// unload path holds.
template <typename Done>
bool WaitUntil(Done done, std::uint64_t limitMs) {
  std::uint64_t deadline = platform::TickCount64() + limitMs;
  while (!done()) {
    if (platform::TickCount64() >= deadline) return false;
    platform::SleepMs(5);
  }
  return true;
}

bool StartThread(const char* name, std::function<void()> body) {
  try {
    platform::StartThread(name, std::move(body));
    return true;
  } catch (const std::exception& e) {
    Logger::log(support::kError, "could not start the %s thread: %s", name, e.what());
    return false;
  }
}

// The process is ending: the system has already ended every other thread,
// wherever it was. Nothing here waits for a lock such a thread may hold, and
// nothing touches state it may have been changing: the timed effects go with
// the process (the undo journal keeps their records for the next session), and
// the Connector is left as it is (its threads are gone; the system closes its
// socket, and the app sees the link end, as the process ends).
void DetachAtProcessExit(BridgeRoot& root) {
  root.state.stopRequested.store(true);
  Logger::instance().BeginProcessExit();
  Logger::log(support::kInfo, "Morvane Stormbell bridge shutting down");
  // The game quit: the recording ends with its closing line, as on an unload,
  // so that a crash (no such line) is told apart from it.
  root.recorder.CloseAtProcessExit();
  Logger::close();
}

// The save hooks stay until the process ends: the game still holds the
// character that played with effects, and a save of it must not land on the
// player's ordinary one. The library keeps its image (and the libraries it
// imports) for them; a later attach finds them in place. Only when the image
// cannot be kept do the entries go back, once the calls in flight through the
// hooks have left them. False when the image has to stay for good.
bool KeepSaveHooks(BridgeState& bridge) {
  game::SaveHooksStopLogging();
  if (!game::SaveHooksInPlace()) return true;
  if (platform::HoldModule(bridge.module)) {
    Logger::log(support::kInfo,
                "unload: the save hooks stay in place until the game ends (its saves keep going to "
                "'MorvaneStormbell'); the library stays in memory for them");
    return true;
  }
  if (game::RemoveSaveRedirect(kHookCallsWaitMs)) {
    Logger::log(support::kWarn,
                "unload: the library cannot stay in memory; the save hooks came off and the game's saves go to its "
                "own folder again");
    return true;
  }
  Logger::log(support::kWarn,
              "unload: a save hook is still in use (a call has not left it, or another mod's hook calls on to it); "
              "the library stays in memory");
  return false;
}

}  // namespace

void StartBridge(BridgeRoot& root) {
  BridgeState& bridge = root.state;
  support::Config().load();
  game::SetSaveStart(support::Config().saveStartCopy() ? game::SaveStart::Copy : game::SaveStart::Fresh);
  Logger::log(support::kInfo, "Morvane Stormbell bridge starting (version %s)", support::kBridgeVersion);
  if (!support::Config().rejectedPort().empty()) {
    Logger::log(support::kWarn, "Port=%s in Stormbell.ini is not a port number from 1 to 65535; using %d",
                support::Config().rejectedPort().c_str(), support::BridgeConfig::kDefaultPort);
  }
  if (!support::Config().rejectedFeedPort().empty()) {
    Logger::log(support::kWarn, "FeedPort=%s in Stormbell.ini is not a port number from 1 to 65535; using %d",
                support::Config().rejectedFeedPort().c_str(), support::BridgeConfig::kDefaultFeedPort);
  }
  if (bridge.linkPort.empty()) bridge.linkPort = std::to_string(support::Config().port());
  // Reads nothing: the journal is read on the worker.
  OpenUndoJournal(root.journal, root.state.module);
  OpenSessionRecording(root.recorder, bridge.linkPort.c_str());
  // The Connector starts the socket library, which must not happen under the
  // loader's lock: the worker creates it on its first cycle.
  bridge.createConnector = true;
  // The overlay is optional: without its thread the bridge runs on.
  try {
    overlay::StartOverlay(root.overlay);
  } catch (const std::exception& e) {
    Logger::log(support::kError, "could not start the overlay thread: %s; running without the overlay", e.what());
  }
  // The stream's feed is optional too: a port in use leaves a WARN line and no feed.
  if (support::Config().feed()) (void)root.feedServer.Start(support::Config().feedPort());
  bridge.workerRunning.store(true);
  if (!StartThread("sb-worker", [&root] { WorkerMain(root); })) bridge.workerRunning.store(false);
  StartThread("sb-watchdog", [&bridge] { WatchdogMain(bridge); });
  Logger::log(support::kInfo, "Morvane Stormbell bridge ready on port %s", bridge.linkPort.c_str());
}

void StopBridge(BridgeRoot& root, bool workerQuiet) {
  Logger::log(support::kInfo, "Morvane Stormbell bridge shutting down");
  if (workerQuiet) {
    root.engine.DiscardTimedEffects();
    root.recorder.Close();
  } else {
    Logger::log(support::kWarn, "worker still busy at shutdown; timed effects left as they are");
  }
  if (service::Connector* connector = root.state.connector.load()) connector->Close();
}

void BridgeAttach(platform::ModuleHandle module) {
  // An earlier unload of this image kept it for its save hooks: the loader
  // counts this load, so that reference goes back and the next unload unloads.
  platform::ReleaseModuleHold();
  Logger::open(module);
  if (platform::LiveThreads() != 0) {
    // Only after an unload that could not wait for its threads: a second set
    // would run beside them.
    Logger::log(support::kError, "bridge start refused: %d threads of the previous start still run",
                static_cast<int>(platform::LiveThreads()));
    return;
  }
  try {
    // Kept until an unload has seen every thread of ours end: until then one
    // of them may hold it (at the process's end, for good).
    auto* root = new BridgeRoot();
    root->state.module = module;
    g_attached = root;
    game::InstallSaveRedirect();
    StartBridge(*root);
  } catch (const std::exception& e) {
    Logger::log(support::kError, "bridge start failed: %s", e.what());
  } catch (...) {
    Logger::log(support::kError, "bridge start failed");
  }
}

bool BridgeDetach(bool processExiting) {
  BridgeRoot* root = g_attached;
  if (root == nullptr) {
    Logger::close();
    return false;
  }
  const bool imageStays = DetachBridge(*root, processExiting);
  // Unloaded while the game runs, with every thread of ours ended: nothing
  // holds the bridge any more. (At the process's end, or with a thread still
  // running, it stays.)
  if (!processExiting && platform::LiveThreads() == 0) {
    g_attached = nullptr;
    delete root;
  }
  return imageStays;
}

bool DetachBridge(BridgeRoot& root, bool processExiting) {
  BridgeState& bridge = root.state;
  if (processExiting) {
    DetachAtProcessExit(root);
    return true;
  }
  bool keepImage = true;
  try {
    // The game runs on without us: the worker ends every running effect first,
    // undone on the character and told to the app, while the link is up.
    if (bridge.workerRunning.load()) {
      bridge.endEffectsRequested.store(true);
      if (!WaitUntil([&] { return bridge.effectsEnded.load() || !bridge.workerRunning.load(); }, kEffectsEndWaitMs)) {
        Logger::log(support::kWarn, "unload: the worker did not end the running effects in time; the undo journal "
                                    "keeps what they changed for the next start");
      }
    }
    // Everything of ours is told to stop at once; the Connector starts no
    // thread from here on, so the count of our threads can only fall.
    bridge.stopRequested.store(true);
    overlay::StopOverlay(root.overlay);
    root.feedServer.Stop();
    if (service::Connector* connector = bridge.connector.load()) connector->Close();
    bool workerEnded = WaitUntil([&] { return !bridge.workerRunning.load(); }, kWorkerEndWaitMs);
    StopBridge(root, workerEnded || !bridge.workerBusy.load());
    bool threadsEnded = WaitUntil([] { return platform::LiveThreads() == 0; }, kThreadsEndWaitMs);
    const bool hooksLetGo = KeepSaveHooks(bridge);
    // Kept for the save hooks, or for good (a thread of ours, a hook in use).
    keepImage = game::SaveHooksInPlace() || !threadsEnded;
    if (threadsEnded) {
      // The journal's lock goes with this start; its records stay for the next.
      root.journal.Close();
      // No thread of ours can be inside guarded code any more.
      platform::ReleaseMemoryGuard();
      delete bridge.connector.exchange(nullptr);
    } else {
      // A thread still runs our code: the fault handler has to stay, and the
      // library's image with it.
      Logger::log(support::kWarn, "unload: %d bridge threads still running; the library stays in memory",
                  static_cast<int>(platform::LiveThreads()));
      bridge.connector.store(nullptr);
    }
    if (!threadsEnded || !hooksLetGo) platform::KeepModuleLoaded(bridge.module);
  } catch (...) {
    // Nothing may escape into the host's unload; the image had better stay.
  }
  Logger::close();
  return keepImage;
}

}  // namespace core
