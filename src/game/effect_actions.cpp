/*
 * Dispatches effect codes to their actions. Apply, Tick and Stop look the code up, build a fresh
 * ActionContext and call the matching function, so whatever must last between calls lives in the
 * state, registry and spawner, not in the context. Forget works on the state alone, through the
 * forget functions of the code's undo targets.
 */
#include "game/effect_actions.hpp"

#include <array>

#include "game/action_ops.hpp"
#include "game/animation.hpp"

namespace game {

// The addresses are held by reference, so game must outlive this object.
EffectActions::EffectActions(const GameAddresses& game, ActionLookup lookup, TickSource ticks)
    : game_(game), lookup_(lookup), registry_(game, ticks), spawner_(game, ticks) {}

ActionContext EffectActions::Context(std::string_view code, std::int32_t quantity, bool keepWaitingOriginals) {
  return ActionContext{game_, state_, registry_, spawner_, code, quantity, keepWaitingOriginals};
}

std::int32_t EffectActions::Apply(std::string_view code, std::int32_t quantity, bool keepWaitingOriginals) {
  const ActionSet* actions = lookup_(code);
  if (actions == nullptr || actions->apply == nullptr) return kEffectUnknown;
  ActionContext context = Context(code, quantity, keepWaitingOriginals);
  return actions->apply(context);
}

void EffectActions::Tick(std::string_view code) {
  const ActionSet* actions = lookup_(code);
  if (actions == nullptr || actions->tick == nullptr) return;
  // Passes and undos carry quantity 1, whatever Apply was given.
  ActionContext context = Context(code, 1);
  actions->tick(context);
}

bool EffectActions::Stop(std::string_view code) {
  const ActionSet* actions = lookup_(code);
  if (actions == nullptr || actions->stop == nullptr) return true;
  ActionContext context = Context(code, 1);
  return actions->stop(context);
}

void EffectActions::Forget(std::string_view code) {
  const ActionSet* actions = lookup_(code);
  if (actions == nullptr) return;
  // Taken before the loop, because a forget function may clear the flag; comparing afterwards
  // tells whether this call ended anime mode.
  const bool animeMode = state_.animeModeActive;
  for (const UndoTarget& target : actions->undo) {
    if (target.forget != nullptr) target.forget(state_);
  }
  // The speed is no character's save: it goes back to the level's.
  if (animeMode && !state_.animeModeActive) (void)WriteValue(game_.MoveSpeedAddr(), CurrentSpeed(state_));
}

void EffectActions::FrameTick() { LogAnimationChange(game_, state_); }

}  // namespace game
