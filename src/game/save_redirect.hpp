#pragma once
// Moves the game's save folder away from the player's ordinary saves.

namespace game {

void InstallSaveRedirect();

}  // namespace game
