#pragma once
// The game's state as the service sees it.
#include <cstdint>

namespace core {

enum class GameState : std::int32_t {
  Ready = 1,
  Unknown = 0,
  Loading = -6,
  SafeArea = -9,
  Dead = -12,
  Resting = -13,
};

[[nodiscard]] const char* GameStateName(GameState state);

// This cycle's state of the game (worker only).
[[nodiscard]] GameState ClassifyGameState();
// Tells the service and the overlay about it when needed (worker only).
void PublishGameState(GameState state);

}  // namespace core
