#pragma once
// Timed effects and the undo operations that wait for a live player, as the
// worker calls them (worker only). The engine itself is in effect_engine.hpp.
#include "core/game_state.hpp"

namespace effects {

// The timed-effect pass of this cycle.
void AdvanceTimedEffects(core::GameState state);
// The deferred-restore pass.
void RetryPendingRestores();
// Forgets every timed effect without undoing or answering it (shut-down).
void DiscardTimedEffects();

}  // namespace effects
