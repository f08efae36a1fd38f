#pragma once
// The bridge as one object: everything its threads share, built once by the
// attach and handed down by reference (the worker gets all of it, the watchdog
// the bridge state, the overlay thread the overlay's model). The attach's one
// is deleted only by an unload that has seen every thread of ours end; while
// the process ends it stays, as a thread may have held it to the last.
#include "core/bridge_state.hpp"
#include "core/cycle_clock.hpp"
#include "core/effect_bindings.hpp"
#include "core/game_build_report.hpp"
#include "core/game_state.hpp"
#include "core/session_taps.hpp"
#include "effects/effect_engine.hpp"
#include "effects/game_undo_values.hpp"
#include "effects/journaled_game.hpp"
#include "effects/undo_journal.hpp"
#include "feed/feed_board.hpp"
#include "feed/feed_server.hpp"
#include "game/accessors.hpp"
#include "game/effect_actions.hpp"
#include "game/game_link.hpp"
#include "overlay/overlay_model.hpp"
#include "support/session_recorder.hpp"

namespace core {

class BridgeRoot {
 public:
  BridgeRoot();
  BridgeRoot(const BridgeRoot&) = delete;
  BridgeRoot& operator=(const BridgeRoot&) = delete;

  // Flags, heartbeat and stage, the Connector once made.
  BridgeState state;
  // The session's recording (opened by the bridge's start) and the worker's
  // clock, read once per cycle from the recorder's.
  support::SessionRecorder recorder;
  CycleClock cycleClock;
  // The worker's view of the link, noted as it changes.
  LinkTaps linkTaps{recorder};
  overlay::OverlayModel overlay;
  // The game's anchors, found by the worker, and the player's values under them.
  game::GameLink gameLink;
  game::GameAddresses game{gameLink};
  // The verdict on the game build, logged when the link is ready and when it changes.
  GameBuildReport buildReport;
  // The game's effect actions, reading the effect table.
  game::EffectActions actions;
  GameStateClassifier classifier{BridgeProbe()};
  GameStatePublisher publisher;
  // The stream's feed (Feed=1): what its page shows, and its web server.
  feed::FeedBoard feedBoard;
  feed::FeedServer feedServer;

  // The recording's line for each change of the classified state.
  void NoteState(GameState classified);

 private:
  LiveGame liveGame_{actions, classifier};
  OverlaySetters engineOverlay_{overlay, feedBoard, true};
  OverlaySetters journalOverlay_{overlay, feedBoard, false};
  RecordingOverlay journalTap_{journalOverlay_, recorder};
  effects::GameUndoValues undoValues_{game, actions.state()};

 public:
  effects::UndoJournal journal{undoValues_, journalTap_};

 private:
  // The game as the engine sees it keeps the undo journal on the way.
  effects::JournaledGame journaledGame_{liveGame_, journal};
  // ...and the recording of each apply and undo.
  RecordingGame recordedGame_{journaledGame_, classifier.Probe(), recorder};
  bool stateNoted_ = false;
  GameState notedState_ = GameState::Unknown;
  [[nodiscard]] GameProbe BridgeProbe();

 public:
  effects::EffectEngine engine;
};

}  // namespace core
