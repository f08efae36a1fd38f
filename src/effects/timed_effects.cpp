#include "effects/timed_effects.hpp"

namespace effects {

void AdvanceTimedEffects(core::GameState) {}
void RetryPendingRestores() {}
void DiscardTimedEffects() {}

}  // namespace effects
