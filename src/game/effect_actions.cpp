#include "game/effect_actions.hpp"

namespace game {

void LogAnimationChange() {}

}  // namespace game
