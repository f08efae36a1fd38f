#pragma once
// Timed effects and the undo operations that wait for a live player (worker only).
#include "core/game_state.hpp"

namespace effects {

void AdvanceTimedEffects(core::GameState state);
void RetryPendingRestores();
// Forgets every timed effect without undoing or answering it (shut-down).
void DiscardTimedEffects();

}  // namespace effects
