#include "support/game_states.hpp"

namespace support {

const char* GameStateName(GameState state) {
  switch (state) {
    case GameState::Ready: return "Ready";
    case GameState::Loading: return "Loading";
    case GameState::SafeArea: return "SafeArea";
    case GameState::Dead: return "Dead";
    case GameState::Resting: return "Resting";
    default: return "Unknown";
  }
}

}  // namespace support
