// The player's flags: no attacking, infinite stamina, FP and inventory,
// invulnerability and invisibility; and the one-way switches gender and credits.
#include "game/accessors.hpp"
#include "game/action_families.hpp"
#include "game/action_ops.hpp"

namespace game {
namespace {

constexpr std::uint8_t kNoAttackBit = 0x40;
constexpr std::uint8_t kInfiniteStaminaBit = 0x10;
constexpr std::uint8_t kInfiniteFpBit = 0x20;
constexpr std::uint8_t kInfiniteInventoryBit = 0x08;
constexpr std::uint8_t kInvulnerableBit = 0x80;
constexpr std::uint8_t kCreditsBit = 0x01;
constexpr std::uint32_t kVisible = 1;
constexpr std::uint32_t kInvisible = 0;

}  // namespace

std::int32_t ApplyNoAttack(ActionContext& c) { return SetFlagBits(c.game.NoAttackFlagAddr(), kNoAttackBit); }
void TickNoAttack(ActionContext& c) { (void)SetFlagBits(c.game.NoAttackFlagAddr(), kNoAttackBit); }
bool StopNoAttack(ActionContext& c) { return ClearFlagBits(c.game.NoAttackFlagAddr(), kNoAttackBit); }

std::int32_t ApplyInfStamina(ActionContext& c) { return SetFlagBits(c.game.PlayerFlagsAddr(), kInfiniteStaminaBit); }
bool StopInfStamina(ActionContext& c) { return ClearFlagBits(c.game.PlayerFlagsAddr(), kInfiniteStaminaBit); }

std::int32_t ApplyInfFp(ActionContext& c) { return SetFlagBits(c.game.PlayerFlagsAddr(), kInfiniteFpBit); }
bool StopInfFp(ActionContext& c) { return ClearFlagBits(c.game.PlayerFlagsAddr(), kInfiniteFpBit); }

std::int32_t ApplyInfInventory(ActionContext& c) {
  return SetFlagBits(c.game.InventoryFlagAddr(), kInfiniteInventoryBit);
}
bool StopInfInventory(ActionContext& c) { return ClearFlagBits(c.game.InventoryFlagAddr(), kInfiniteInventoryBit); }

std::int32_t ApplyInvulnerable(ActionContext& c) {
  return SetFlagBits(c.game.InvulnerableFlagAddr(), kInvulnerableBit);
}
bool StopInvulnerable(ActionContext& c) { return ClearFlagBits(c.game.InvulnerableFlagAddr(), kInvulnerableBit); }

// The invisibility word is written whole, but only its low byte tells.
std::int32_t ApplyInvisible(ActionContext& c) {
  const Address at = c.game.InvisibilityAddr();
  std::uint8_t visible = 0;
  if (!ReadValue(at, visible) || visible == 0) return 1;
  return WriteValue(at, kInvisible) ? 0 : 1;
}

// A word the game set meanwhile stays. (For the flags, writing back only what
// the effect set is the same as clearing their bits.)
bool StopInvisible(ActionContext& c) { return UndoBits(c, "visibility", c.game.InvisibilityAddr(), kVisible, kInvisible); }

std::int32_t ApplyGender(ActionContext& c) {
  const Address at = c.game.GenderAddr();
  std::uint8_t gender = 0;
  if (!ReadValue(at, gender)) return 1;
  const std::uint8_t other = gender == 0 ? 1 : 0;
  return WriteValue(at, other) ? 0 : 1;
}

// Rolls the credits; a second time is no failure.
std::int32_t ApplyCredits(ActionContext& c) {
  const Address at = c.game.CreditsFlagAddr();
  std::uint8_t byte = 0;
  if (!ReadValue(at, byte)) return 1;
  const std::uint8_t set = static_cast<std::uint8_t>(byte | kCreditsBit);
  return WriteValue(at, set) ? 0 : 1;
}

}  // namespace game
