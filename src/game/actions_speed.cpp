// Movement speed: a step up or down the speed table per running effect, and
// freezing in place. The speed is written again on every pass, as the game
// resets it.
#include "game/accessors.hpp"
#include "game/action_families.hpp"
#include "game/action_ops.hpp"

namespace game {

std::int32_t ApplySpeedUp(ActionContext& c) { return StepSpeed(c, +1); }
std::int32_t ApplySpeedDown(ActionContext& c) { return StepSpeed(c, -1); }

void TickSpeed(ActionContext& c) {
  if (c.state.frozen || c.state.animeModeActive) return;
  (void)WriteFloat(c.game.MoveSpeedAddr(), CurrentSpeed(c.state));
}

bool StopSpeedUp(ActionContext& c) { return UnstepSpeed(c, -1); }
bool StopSpeedDown(ActionContext& c) { return UnstepSpeed(c, +1); }

std::int32_t ApplyFreeze(ActionContext& c) {
  if (c.state.animeModeActive) return 1;
  if (!WriteFloat(c.game.MoveSpeedAddr(), 0.0f)) return 1;
  c.state.frozen = true;
  return 0;
}

void TickFreeze(ActionContext& c) { (void)WriteFloat(c.game.MoveSpeedAddr(), 0.0f); }

bool StopFreeze(ActionContext& c) {
  c.state.frozen = false;
  return WriteFloat(c.game.MoveSpeedAddr(), CurrentSpeed(c.state));
}

}  // namespace game
