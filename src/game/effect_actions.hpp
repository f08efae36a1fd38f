#pragma once
// Effect actions on the game (worker only).

namespace game {

// Logs the player's animation when it changes.
void LogAnimationChange();

}  // namespace game
