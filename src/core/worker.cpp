#include "core/worker.hpp"

#include <exception>
#include <optional>
#include <string>

#include "core/cycle_stages.hpp"
#include "core/effect_bindings.hpp"
#include "core/game_state.hpp"
#include "core/game_window.hpp"
#include "effects/effect_catalog.hpp"
#include "feed/feed_board.hpp"
#include "game/effect_actions.hpp"
#include "game/accessors.hpp"
#include "link/connector.hpp"
#include "link/protocol.hpp"
#include "platform/clock.hpp"
#include "support/bridge_config.hpp"
#include "support/game_states.hpp"
#include "support/logger.hpp"
#include "support/session_recorder.hpp"

namespace core {
namespace {

using support::Logger;

constexpr std::uint32_t kCycleSleepMs = 100;
constexpr std::uint32_t kSuspendedSleepMs = 200;

void InitOrGuardGameLink(BridgeRoot& root) {
  BridgeState& bridge = root.state;
  if (!root.gameLink.IsReady()) {
    bridge.EnterStage(stage::kGameInit);
    if (root.gameLink.Init() && !bridge.linkAnnounced) {
      bridge.linkAnnounced = true;
      Logger::log(support::kInfo, "Morvane game link initialized");
    }
  } else {
    game::OfflineGuard(root.game);
  }
  root.buildReport.Update(root.gameLink, root.overlay);
}

// The bridge's Connector, made on the first cycle that wants one (not at the
// library's attach, where starting the socket library is not allowed). An
// unload deletes it once every thread of ours has ended; it is never deleted
// while the process ends, as its threads may hold it to the last.
service::Connector* ConnectorOf(BridgeRoot& root) {
  BridgeState& bridge = root.state;
  service::Connector* connector = bridge.connector.load();
  if (connector == nullptr && bridge.createConnector.exchange(false)) {
    connector = new service::Connector();
    connector->SetRecorder(&root.recorder);
    bridge.connector.store(connector);
  }
  return connector;
}

// The cycle's picture for the stream's feed: the running timed effects, the
// link and the game state. Handed over under the board's short lock.
void PublishToFeed(BridgeRoot& bridge, GameState state) {
  feed::FeedView view;
  for (const auto& [id, entry] : bridge.engine.TimedEffects()) {
    view.running.push_back({id, entry.code, effects::DisplayName(entry.code), entry.viewer, entry.remainingMs,
                            entry.paused});
  }
  view.linked = bridge.overlay.LinkState() != 0;
  view.gameState = support::GameStateName(state);
  bridge.feedBoard.Publish(view, platform::TickCount64());
}

// Everything of a cycle that touches the game, the effects or the link: the
// game link's upkeep, the link's, the game state, the journal's recovery, the
// timed effects, the waiting restores, the actions' frame tick, the requests
// and F9. The cycle classifies the game once; its answers all go through the
// one Connector it holds.
void RunCycleWork(BridgeRoot& bridge) {
  BridgeState& flags = bridge.state;
  // The cycle's one clock reading, and its line in the session's recording.
  const std::int64_t now = bridge.recorder.ElapsedMs();
  bridge.cycleClock.Set(now);
  bridge.recorder.BeginCycle(now);
  InitOrGuardGameLink(bridge);

  service::Connector* connector = ConnectorOf(bridge);
  flags.EnterStage(stage::kConnect);
  if (connector != nullptr) connector->Start(flags.linkPort);
  ConnectorAnswers answers(connector);

  if (flags.endEffectsRequested.load()) {
    // The bridge is being unloaded while the game runs on: nothing a viewer
    // started may stay on the character, and the app hears each end while the
    // link is still up. The rest of the cycle has nothing left to do.
    if (!flags.effectsEnded.load()) {
      flags.EnterStage(stage::kEndEffects);
      bridge.recorder.Note(support::SessionLine("unload"));
      bridge.engine.EndEverything(answers);
      // The stream's page sees the ends before its feed closes.
      if (support::Config().feed()) bridge.feedBoard.PublishStopped(platform::TickCount64());
      flags.effectsEnded.store(true);
    }
    return;
  }

  ConnectorStateService link(connector);
  RecordingStateService recordedLink(link, bridge.linkTaps);
  CycleStages cycle{bridge.classifier, bridge.publisher, bridge.engine, bridge.overlay, connector, answers,
                    recordedLink,         &flags};
  GameState cycleState = GameState::Unknown;
  cycle.classified = [&bridge, &cycleState](GameState state) {
    cycleState = state;
    bridge.NoteState(state);
  };
  cycle.published = [&bridge](GameState state) {
    // Ready never comes before the game link: the journal's values can be read.
    // A loading screen may bring another character back.
    if (state == GameState::Loading) bridge.journal.CharacterMayChange();
    if (state == GameState::Ready) {
      bridge.journal.Recover();
      bridge.journal.Observe();
    }
  };
  cycle.beforeRequests = [&bridge] { bridge.actions.FrameTick(); };
  RunCycleStages(cycle);

  if (const std::optional<bool> shown = bridge.overlay.TakeF8Change()) {
    bridge.recorder.Note(support::SessionLine("key").Text("key", "F8").Num("shown", *shown ? 1 : 0));
  }
  if (support::Config().feed()) PublishToFeed(bridge, cycleState);

  if (bridge.overlay.TakeReconnectRequest() && connector != nullptr) {
    bridge.recorder.Note(support::SessionLine("key").Text("key", "F9"));
    connector->ForceReconnect();
    Logger::log(support::kInfo, "F9: forced reconnect requested");
  }
}

}  // namespace

bool RunGuarded(const std::function<void()>& work) {
  try {
    work();
    return true;
  } catch (const std::exception& e) {
    Logger::log(support::kWarn, "worker iteration threw: %s", e.what());
  } catch (...) {
    Logger::log(support::kWarn, "worker iteration threw an unknown exception");
  }
  return false;
}

bool CheckGameWindow(BridgeState& bridge, bool windowPresent) {
  if (windowPresent) {
    bridge.windowSeen = true;
    if (bridge.gameAccessSuspended) {
      bridge.gameAccessSuspended = false;
      Logger::log(support::kInfo, "game window back; resuming");
    }
    return true;
  }
  if (!bridge.windowSeen) return true;  // the game has not shown its window yet
  if (!bridge.gameAccessSuspended) {
    bridge.gameAccessSuspended = true;
    Logger::log(support::kInfo, "game window gone; suspending all game access (quit or mode change)");
  }
  return false;
}

bool RunWorkerCycle(BridgeRoot& root) {
  BridgeState& bridge = root.state;
  if (bridge.stopRequested.load()) {
    Logger::log(support::kInfo, "Worker thread exiting");
    bridge.workerRunning.store(false);
    return false;
  }
  bridge.workerHeartbeat.exchange(platform::TickCount64());
  bridge.EnterStage(stage::kWindowCheck);
  bool present = false;
  RunGuarded([&] { present = GameWindowPresent(); });
  if (!CheckGameWindow(bridge, present)) {
    if (bridge.endEffectsRequested.load() && !bridge.effectsEnded.exchange(true)) {
      // No game access without the window: what runs stays with the journal.
      Logger::log(support::kWarn, "unload: the game window is gone; running effects are left to the undo journal");
    }
    root.recorder.Flush();
    platform::SleepMs(kSuspendedSleepMs);
    return true;
  }

  // Announce the work before looking at the stop flag again, so that the detach
  // path, which raises the flag before it looks at this one, never misses it.
  bridge.workerBusy.store(true);
  if (!bridge.stopRequested.load()) RunGuarded([&] { RunCycleWork(root); });
  bridge.workerBusy.store(false);

  // The cycle's one write of the session's recording.
  RunGuarded([&] { root.recorder.Flush(); });
  bridge.EnterStage(stage::kIdle);
  platform::SleepMs(kCycleSleepMs);
  return true;
}

void WorkerMain(BridgeRoot& root) {
  try {
    while (RunWorkerCycle(root)) {
    }
  } catch (...) {
    // Only the logger could throw here; the thread ends quietly rather than take the game down.
  }
  root.state.workerRunning.store(false);
}

}  // namespace core
