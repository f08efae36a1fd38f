#pragma once
// The game's states as the service sees them, and their names: the vocabulary
// that the game-state classification, the effect engine and the log share.
#include <cstdint>

namespace support {

enum class GameState : std::int32_t {
  Ready = 1,
  Unknown = 0,
  Loading = -6,
  SafeArea = -9,
  Dead = -12,
  Resting = -13,
};

// "Ready", "Loading", "SafeArea", "Dead", "Resting"; "Unknown" for anything else.
[[nodiscard]] const char* GameStateName(GameState state);

}  // namespace support
