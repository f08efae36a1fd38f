#include "core/game_state.hpp"

#include "core/bridge_state.hpp"
#include "link/connector.hpp"
#include "overlay/overlay.hpp"
#include "support/logger.hpp"

namespace core {
namespace {

// What the service was last told (worker only).
struct Publication {
  bool published = false;
  GameState lastPublishedState = GameState::Unknown;
};

Publication& Published() {
  static Publication* publication = new Publication();
  return *publication;
}

}  // namespace

const char* GameStateName(GameState state) {
  switch (state) {
    case GameState::Ready: return "Ready";
    case GameState::Unknown: return "Unknown";
    case GameState::Loading: return "Loading";
    case GameState::SafeArea: return "SafeArea";
    case GameState::Dead: return "Dead";
    case GameState::Resting: return "Resting";
  }
  return "Unknown";
}

// Without a game link nothing can be told about the game.
GameState ClassifyGameState() { return GameState::Unknown; }

void PublishGameState(GameState state) {
  service::Connector* connector = Bridge().connector.load();
  const bool connected = connector != nullptr && connector->IsConnected();
  if (connected) {
    Publication& p = Published();
    std::uint32_t requestId = 0;
    const bool requested = connector->TakeStateRequest(requestId);
    if (requested || !p.published || p.lastPublishedState != state) {
      p.lastPublishedState = state;
      p.published = true;
      connector->SendGameUpdate(requestId, static_cast<std::int32_t>(state));
      support::Logger::log(support::kVerb, "game state -> %d (request=%u)", static_cast<int>(state), requestId);
    }
  }
  const bool ready = state == GameState::Ready;
  overlay::SetOverlayState(!connected ? overlay::kLinkDown : ready ? overlay::kLinkUpGameReady : overlay::kLinkUpGameNotReady);
  std::string text = std::string("[SB] ") + GameStateName(state);
  overlay::SetOverlayStatusText(text.c_str());
}

}  // namespace core
