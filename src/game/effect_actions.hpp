#pragma once
// Effect actions on the game: what each effect code changes in the running
// game, its per-pass refresh while it runs, its undo, and the frame tick. The
// codes and their actions come from the effect table through the lookup given
// at construction; all of it runs on the worker thread.
#include <cstdint>
#include <span>
#include <string_view>

#include "game/action_families.hpp"
#include "game/accessors.hpp"
#include "game/action_state.hpp"
#include "game/enemy_registry.hpp"
#include "game/enemy_spawn.hpp"
#include "game/tick_source.hpp"

namespace game {

// Results of EffectActions::Apply.
inline constexpr std::int32_t kEffectApplied = 0;
inline constexpr std::int32_t kEffectNotAppliedNow = 1;  // unavailable value, failed precondition or failed write
inline constexpr std::int32_t kEffectUnknown = 2;

// The effect actions with their state, registry and spawner, over the game's
// values as the accessors find them. The bridge has one; tests make their own.
class EffectActions {
 public:
  EffectActions(const GameAddresses& game, ActionLookup lookup, TickSource ticks = PlatformTicks());
  EffectActions(const EffectActions&) = delete;
  EffectActions& operator=(const EffectActions&) = delete;

  // Starts an effect once (kEffectApplied, kEffectNotAppliedNow, or
  // kEffectUnknown for a code without actions). Codes are compared whole and
  // case-sensitively; quantity counts only for "soulsadd" and "soulssub".
  // keepWaitingOriginals: an undo of this code or its group still waits, and the
  // values it will write back are kept (see EffectActionState).
  [[nodiscard]] std::int32_t Apply(std::string_view code, std::int32_t quantity, bool keepWaitingOriginals = false);
  // One pass of a running timed effect; failures are silent.
  void Tick(std::string_view code);
  // Ends an effect and writes back what its start changed: true when undone or
  // nothing to undo, false when a write-back failed (to be tried again later).
  bool Stop(std::string_view code);
  // Lets go, unwritten, of what the code's undo would write back (the values'
  // character is gone and the undo journal keeps them for it).
  void Forget(std::string_view code);
  // The frame tick, once per worker cycle.
  void FrameTick();

  [[nodiscard]] const GameAddresses& game() const { return game_; }
  [[nodiscard]] EffectActionState& state() { return state_; }
  [[nodiscard]] EnemyRegistry& registry() { return registry_; }
  [[nodiscard]] EnemySpawner& spawner() { return spawner_; }

 private:
  ActionContext Context(std::string_view code, std::int32_t quantity, bool keepWaitingOriginals = false);

  const GameAddresses& game_;
  ActionLookup lookup_;
  EffectActionState state_;
  EnemyRegistry registry_;
  EnemySpawner spawner_;
};

}  // namespace game
