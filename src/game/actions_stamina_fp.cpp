// Stamina and FP: empty or refill them once, or hold them at 0 pass by pass.
#include "game/accessors.hpp"
#include "game/action_families.hpp"
#include "game/action_ops.hpp"

namespace game {
namespace {

using AddressOf = Address (*)();

std::int32_t Drain(AddressOf value, AddressOf maximum) {
  const Address at = value();
  std::int32_t current = 0, max = 0;
  if (!ReadValue(at, current) || !ReadValue(maximum(), max)) return 1;
  if (max < 1 || current <= 0) return 1;
  return WriteInt32(at, 0);
}

std::int32_t Refill(AddressOf value, AddressOf maximum) {
  const Address at = value();
  std::int32_t current = 0, max = 0;
  if (!ReadValue(at, current) || !ReadValue(maximum(), max)) return 1;
  if (max < 1 || current >= max) return 1;
  return WriteInt32(at, max);
}

}  // namespace

std::int32_t ApplyDrainStamina(ActionContext&) { return Drain(StaminaAddr, MaxStaminaAddr); }
std::int32_t ApplyRestoreStamina(ActionContext&) { return Refill(StaminaAddr, MaxStaminaAddr); }
std::int32_t ApplyDrainFp(ActionContext&) { return Drain(FpAddr, MaxFpAddr); }
std::int32_t ApplyRestoreFp(ActionContext&) { return Refill(FpAddr, MaxFpAddr); }

// Started once the value can be reached; the first write counts as a pass.
std::int32_t ApplyNoStamina(ActionContext& c) {
  if (StaminaAddr() == 0) return 1;
  TickNoStamina(c);
  return 0;
}

void TickNoStamina(ActionContext&) { (void)WriteInt32(StaminaAddr(), 0); }

std::int32_t ApplyNoFp(ActionContext& c) {
  if (FpAddr() == 0) return 1;
  TickNoFp(c);
  return 0;
}

void TickNoFp(ActionContext&) { (void)WriteInt32(FpAddr(), 0); }

}  // namespace game
