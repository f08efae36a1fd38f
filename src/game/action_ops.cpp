#include "game/action_ops.hpp"

#include "game/accessors.hpp"

namespace game {

std::int32_t WriteInt32(Address address, std::int32_t value) { return WriteValue(address, value) ? 0 : 1; }

bool WriteFloat(Address address, float value) { return WriteValue(address, value); }

std::int32_t SetFlagBits(Address address, std::uint8_t mask) {
  std::uint8_t byte = 0;
  if (!ReadValue(address, byte) || (byte & mask) != 0) return 1;
  const std::uint8_t set = static_cast<std::uint8_t>(byte | mask);
  return WriteValue(address, set) ? 0 : 1;
}

bool ClearFlagBits(Address address, std::uint8_t mask) {
  std::uint8_t byte = 0;
  if (!ReadValue(address, byte)) return false;
  const std::uint8_t cleared = static_cast<std::uint8_t>(byte & ~mask);
  return WriteValue(address, cleared);
}

float CurrentSpeed(const EffectActionState& state) {
  const auto level = static_cast<std::size_t>(state.speedLevel);
  return level < SpeedSteps.size() ? SpeedSteps[level] : SpeedSteps[kNormalSpeedLevel];
}

namespace {

// The new level when it lies within the table and its speed could be written.
bool MoveSpeedLevel(const ActionContext& c, std::int32_t delta) {
  const std::int32_t level = c.state.speedLevel + delta;
  if (level < 0 || level >= static_cast<std::int32_t>(SpeedSteps.size())) return false;
  if (!WriteFloat(c.game.MoveSpeedAddr(), SpeedSteps[static_cast<std::size_t>(level)])) return false;
  c.state.speedLevel = level;
  return true;
}

}  // namespace

std::int32_t StepSpeed(const ActionContext& c, std::int32_t delta) {
  if (c.state.animeModeActive) return 1;
  return MoveSpeedLevel(c, delta) ? 0 : 1;
}

bool UnstepSpeed(const ActionContext& c, std::int32_t delta) {
  if (c.state.animeModeActive) return true;
  return MoveSpeedLevel(c, delta);
}

std::int32_t ChangePlaythrough(const ActionContext& c, std::int32_t delta) {
  const Address address = c.game.PlaythroughAddr();
  std::int32_t before = 0;
  if (!ReadValue(address, before)) return 1;
  const std::int64_t after = std::int64_t{before} + delta;
  if (after < 0 || after > 8) return 1;
  if (WriteInt32(address, static_cast<std::int32_t>(after)) != 0) return 1;
  KeepOriginal(c, c.state.savedPlaythrough, before);
  return 0;
}

bool RestoreSlots(const ActionContext& c) {
  for (unsigned i = 0; i < c.state.savedSlots.size(); ++i) {
    std::int32_t& saved = c.state.savedSlots[i];
    if (saved < 0) continue;
    if (WriteInt32(c.game.SlotAddr(i), saved) != 0) return false;
    saved = -1;
  }
  return true;
}

}  // namespace game
