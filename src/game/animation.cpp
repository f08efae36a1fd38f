/*
 * Supplies the player's animation id and logs it when it changes. LogAnimationChange goes through
 * CurrentAnimId to ReadAnimId, which reads at AnimIdAddr. An unreadable id becomes 0, and the last
 * id seen is kept in the shared EffectActionState.
 */
#include "game/animation.hpp"

#include "game/accessors.hpp"
#include "support/logger.hpp"

namespace game {

Address AnimIdAddr() { return 0; }

bool ReadAnimId(std::int32_t& id) { return ReadValue(AnimIdAddr(), id); }

std::int32_t CurrentAnimId() {
  std::int32_t id = 0;
  return ReadAnimId(id) ? id : 0;
}

bool IsRestingAnim(std::int32_t) { return false; }
bool IsDyingAnim(std::int32_t) { return false; }
bool IsScriptedAnim(std::int32_t) { return false; }

void LogAnimationChange(const GameAddresses& game, EffectActionState& state) {
  if (!game.IsPlayerPresent()) return;
  const std::int32_t id = CurrentAnimId();
  if (id == state.lastAnimId) return;
  state.lastAnimId = id;
  // Id 0 is remembered but not logged, so the sequence 5, 0, 5 logs id 5 twice.
  if (id == 0) return;
  support::Logger::log(support::kInfo, "anim: %d (0x%X) rest=%d dying=%d", id, static_cast<unsigned>(id),
                       IsRestingAnim(id) ? 1 : 0, IsDyingAnim(id) ? 1 : 0);
}

}  // namespace game
