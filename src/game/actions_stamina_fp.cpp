// Stamina and FP: empty or refill them once, or hold them at 0 pass by pass.
#include "game/accessors.hpp"
#include "game/action_families.hpp"
#include "game/action_ops.hpp"

namespace game {
namespace {

using AddressOf = Address (GameAddresses::*)() const;

// Stamina and FP share this body: the caller names the value and its maximum as member-function
// pointers, resolved against the game at each call. Gives 1 without writing when either cannot be
// read, the maximum is below 1 or the value is already empty.
std::int32_t Drain(const ActionContext& c, AddressOf value, AddressOf maximum) {
  const Address at = (c.game.*value)();
  std::int32_t current = 0, max = 0;
  if (!ReadValue(at, current) || !ReadValue((c.game.*maximum)(), max)) return 1;
  if (max < 1 || current <= 0) return 1;
  return WriteInt32(at, 0);
}

std::int32_t Refill(const ActionContext& c, AddressOf value, AddressOf maximum) {
  const Address at = (c.game.*value)();
  std::int32_t current = 0, max = 0;
  if (!ReadValue(at, current) || !ReadValue((c.game.*maximum)(), max)) return 1;
  // A value at its maximum or above counts as not applied and is left alone: 80 of 100 becomes
  // 100, but 100 of 100 gives 1.
  if (max < 1 || current >= max) return 1;
  return WriteInt32(at, max);
}

}  // namespace

std::int32_t ApplyDrainStamina(ActionContext& c) {
  return Drain(c, &GameAddresses::StaminaAddr, &GameAddresses::MaxStaminaAddr);
}
std::int32_t ApplyRestoreStamina(ActionContext& c) {
  return Refill(c, &GameAddresses::StaminaAddr, &GameAddresses::MaxStaminaAddr);
}
std::int32_t ApplyDrainFp(ActionContext& c) { return Drain(c, &GameAddresses::FpAddr, &GameAddresses::MaxFpAddr); }
std::int32_t ApplyRestoreFp(ActionContext& c) { return Refill(c, &GameAddresses::FpAddr, &GameAddresses::MaxFpAddr); }

// Started once the value can be reached; the first write counts as a pass.
std::int32_t ApplyNoStamina(ActionContext& c) {
  // Only the address decides the result; TickNoStamina drops the outcome of its write, so 0 here
  // does not promise that the first write landed.
  if (c.game.StaminaAddr() == 0) return 1;
  TickNoStamina(c);
  return 0;
}

void TickNoStamina(ActionContext& c) { (void)WriteInt32(c.game.StaminaAddr(), 0); }

std::int32_t ApplyNoFp(ActionContext& c) {
  if (c.game.FpAddr() == 0) return 1;
  TickNoFp(c);
  return 0;
}

// No read and no error path: a pass that fails is simply followed by the next one.
void TickNoFp(ActionContext& c) { (void)WriteInt32(c.game.FpAddr(), 0); }

}  // namespace game
