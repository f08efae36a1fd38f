#include "core/bridge_root.hpp"

#include <chrono>

#include "effects/effect_catalog.hpp"

namespace core {

BridgeRoot::BridgeRoot()
    : actions(game, effects::ActionsOf),
      engine(recordedGame_, engineOverlay_, [this](std::string_view code) { state.SetLastEffectLabel(code); },
             [this] { return cycleClock.Now(); }) {}

// The live game's reads, noted as they change, on the worker's cycle clock.
GameProbe BridgeRoot::BridgeProbe() {
  GameProbe live = LiveGameProbe(game);
  live.now = [this] { return cycleClock.Now(); };
  return RecordedProbe(std::move(live), recorder);
}

void BridgeRoot::NoteState(GameState classified) {
  if (stateNoted_ && classified == notedState_) return;
  stateNoted_ = true;
  notedState_ = classified;
  recorder.Note(support::SessionLine("state").Num("v", static_cast<std::int32_t>(classified)));
}

}  // namespace core
