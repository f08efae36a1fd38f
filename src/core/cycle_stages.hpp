#pragma once
// The stages of a worker cycle that decide what the bridge tells the app: the
// game state's classification and publication, the timed effects, the
// waiting restores and the requests taken from the link. The worker runs them
// every cycle on the live bridge; morvane-replay runs them on a recorded
// session, with the game answering from the recording.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

#include "core/bridge_state.hpp"
#include "core/game_state.hpp"
#include "effects/effect_engine.hpp"

namespace overlay {
class OverlayModel;
}
namespace service {
class Connector;
}

namespace core {

struct CycleStages {
  GameStateClassifier& classifier;
  GameStatePublisher& publisher;
  effects::EffectEngine& engine;
  overlay::OverlayModel& overlay;
  // Null: no Connector made yet.
  service::Connector* connector;
  effects::EffectService& answers;
  // The link as the publication and the requests see it.
  StateService& link;
  // The worker's stage labels, when it is the worker that runs them.
  BridgeState* flags = nullptr;
  // This cycle's state, once classified.
  std::function<void(GameState)> classified;
  // After the publication (the undo journal's upkeep).
  std::function<void(GameState)> published;
  // Before the requests (the actions' frame tick).
  std::function<void()> beforeRequests;
  // Before each look at the queue (a replay lets in what had come by then).
  std::function<void()> beforeTake;
  // Each request taken from the queue, before its dispatch.
  std::function<void(std::uint32_t id)> taken;
  // The most requests taken this cycle.
  std::size_t mostTaken = std::numeric_limits<std::size_t>::max();
};

// One pass of the stages; the state classified.
GameState RunCycleStages(CycleStages& cycle);

}  // namespace core
