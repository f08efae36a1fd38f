/*
 * Derives the game's state from a few probes and hands it to the service and the overlay. Classify
 * tests the link, then whether the player is alive, then whether one is present; a live player
 * must pass the alive streak and then a settle time before Ready comes out. Publish compares the
 * state and link number with those last sent to decide on an update. The adapters pass its calls
 * to a Connector, or report no connection without one, and to the overlay's model.
 */
#include "core/game_state.hpp"

#include <string>

#include "game/accessors.hpp"
#include "link/connector.hpp"
#include "overlay/overlay.hpp"
#include "overlay/overlay_model.hpp"
#include "support/logger.hpp"

namespace core {

bool ConnectorStateService::IsConnected() { return connector_ != nullptr && connector_->IsConnected(); }

std::uint32_t ConnectorStateService::Link() { return connector_ != nullptr ? connector_->LinksMade() : 0; }

bool ConnectorStateService::TakeStateRequest(std::uint32_t& id) {
  return connector_ != nullptr && connector_->TakeStateRequest(id);
}

void ConnectorStateService::SendGameUpdate(std::uint32_t id, std::int32_t state) {
  if (connector_ != nullptr) connector_->SendGameUpdate(id, state);
}

void ModelStateOverlay::SetState(std::int32_t linkState) { model_.SetLinkState(linkState); }
void ModelStateOverlay::SetStatusText(const char* text) { model_.SetStatusText(text); }

// The probe's functions hold game by reference, so it must outlive every copy of the probe.
GameProbe LiveGameProbe(const game::GameAddresses& game) {
  return GameProbe{[&game] { return game.LinkReady(); }, [&game] { return game.IsPlayerAlive(); },
                   [&game] { return game.IsPlayerPresent(); }, [] { return std::chrono::steady_clock::now(); }};
}

GameStateClassifier::GameStateClassifier(GameProbe probe) : probe_(std::move(probe)) {}

// The first call that finds the player alive starts the streak and returns false, as no time has
// passed yet. Callers share one streak, so a reading of not alive restarts it for all of them.
bool GameStateClassifier::AliveStreakReached() {
  if (!probe_.playerAlive()) {
    aliveStreakStarted_ = false;
    return false;
  }
  const SteadyTime now = probe_.now();
  if (!aliveStreakStarted_) {
    aliveStreakStarted_ = true;
    aliveStreakStart_ = now;
  }
  return now - aliveStreakStart_ >= kAliveStreak;
}

GameState GameStateClassifier::Classify() {
  GameState state = GameState::Unknown;
  if (!probe_.linkReady()) {
    state = GameState::Unknown;
  } else if (probe_.playerAlive()) {
    if (!AliveStreakReached()) {
      state = GameState::Loading;
    } else {
      // Further tests of the player's state (loading, resting, safe area) would
      // decide here; none is known for this game yet.
      //
      // Settle path: hold Loading for a while after the player is back, longer
      // after a loading screen than after a death.
      const SteadyTime now = probe_.now();
      // The length is chosen once, when the settle begins. A player alive from 0 s reads as
      // Loading until the streak is reached at 2 s; the previous state is then Loading, so the
      // settle takes 2 s more and Ready comes at 4 s.
      if (!settling_) {
        settling_ = true;
        settleStart_ = now;
        settleLength_ = previousState_ == GameState::Loading ? kSettleAfterLoading : kSettleOtherwise;
      }
      previousState_ = GameState::Ready;
      return now - settleStart_ < settleLength_ ? GameState::Loading : GameState::Ready;
    }
  } else if (!probe_.playerPresent()) {
    state = GameState::Loading;
  } else {
    // HP below 1 when first read: dead, unless it has come back in the meantime.
    state = probe_.playerAlive() ? GameState::Unknown : GameState::Dead;
  }
  // The settle path returns before this point; the other outcomes end the settle, so the next one
  // takes a new start time and length.
  settling_ = false;
  previousState_ = state;
  return state;
}

void GameStatePublisher::Publish(GameState state, StateService& service, StateOverlay& overlay) {
  const bool connected = service.IsConnected();
  if (connected) {
    std::uint32_t requestId = 0;
    const bool requested = service.TakeStateRequest(requestId);
    // An update that nobody asked for goes out with id 0, whatever the take left in requestId.
    if (!requested) requestId = 0;
    const std::uint32_t link = service.Link();
    // These fields change only on a send, so a state that changed while disconnected still differs
    // at the next connection. A link number going from 1 to 2 sends even an unchanged Ready again.
    if (requested || !published_ || link != publishedOnLink_ || lastPublishedState_ != state) {
      lastPublishedState_ = state;
      published_ = true;
      publishedOnLink_ = link;
      service.SendGameUpdate(requestId, static_cast<std::int32_t>(state));
      support::Logger::log(support::kVerb, "game state -> %d (request=%u)", static_cast<int>(state), requestId);
    }
  }
  overlay.SetState(!connected                    ? overlay::kLinkDown
                   : state == GameState::Ready ? overlay::kLinkUpGameReady
                                               : overlay::kLinkUpGameNotReady);
  const std::string text = std::string("[SB] ") + GameStateName(state);
  overlay.SetStatusText(text.c_str());
}

}  // namespace core
