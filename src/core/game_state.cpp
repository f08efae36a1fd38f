#include "core/game_state.hpp"

namespace core {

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
void PublishGameState(GameState) {}

}  // namespace core
