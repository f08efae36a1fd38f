#pragma once
// The player's animation: its id and what it tells (resting, dying, a scripted
// animation). Where the game keeps the id is not calibrated for this game
// version: until it is, the address is 0, the id 0 and every flag false. Each
// query is one function, so that a calibration changes one place.
#include <cstdint>

#include "game/accessors.hpp"
#include "game/action_state.hpp"
#include "game/guarded_memory.hpp"

namespace game {

// Address of the current animation id; 0 (uncalibrated).
[[nodiscard]] Address AnimIdAddr();
// The current animation id; false when it cannot be read (always, uncalibrated).
[[nodiscard]] bool ReadAnimId(std::int32_t& id);
// The current animation id, 0 when unavailable.
[[nodiscard]] std::int32_t CurrentAnimId();
// What an animation id means; false for every id while uncalibrated.
[[nodiscard]] bool IsRestingAnim(std::int32_t id);
[[nodiscard]] bool IsDyingAnim(std::int32_t id);
[[nodiscard]] bool IsScriptedAnim(std::int32_t id);

// The frame tick: logs the player's animation id whenever it changes.
void LogAnimationChange(const GameAddresses& game, EffectActionState& state);

}  // namespace game
