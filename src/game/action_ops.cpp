/*
 * Holds the checked reads and writes that effect starts and stops share, along with the
 * bookkeeping of saved originals. A start changes a value and has KeepOriginal record what to
 * return to; a stop hands that record to UndoInt32, or a fixed original to UndoBits. Both sides
 * ask UndoWriteBack, so a change the game made in between is judged by one rule. Saved state is
 * updated only after the write it depends on has succeeded.
 */
#include "game/action_ops.hpp"

#include <optional>

#include "game/accessors.hpp"
#include "game/undo_values.hpp"
#include "support/logger.hpp"

namespace game {

std::int32_t WriteInt32(Address address, std::int32_t value) { return WriteValue(address, value) ? 0 : 1; }

bool WriteFloat(Address address, float value) { return WriteValue(address, value); }

std::int32_t SetFlagBits(Address address, std::uint8_t mask) {
  std::uint8_t byte = 0;
  // One bit already set refuses the whole mask: byte 0x10 with mask 0x30 gives 1 and nothing is
  // written.
  if (!ReadValue(address, byte) || (byte & mask) != 0) return 1;
  const std::uint8_t set = static_cast<std::uint8_t>(byte | mask);
  return WriteValue(address, set) ? 0 : 1;
}

bool ClearFlagBits(Address address, std::uint8_t mask) {
  std::uint8_t byte = 0;
  if (!ReadValue(address, byte)) return false;
  // The operands are promoted to int, so the cast is needed to write one byte: 0x13 without mask
  // 0x10 gives 0x03.
  const std::uint8_t cleared = static_cast<std::uint8_t>(byte & ~mask);
  return WriteValue(address, cleared);
}

float CurrentSpeed(const EffectActionState& state) {
  const auto level = static_cast<std::size_t>(state.speedLevel);
  // A negative level becomes a huge unsigned number, so this one comparison catches both ends and
  // falls back to normal speed.
  return level < SpeedSteps.size() ? SpeedSteps[level] : SpeedSteps[kNormalSpeedLevel];
}

namespace {

// The new level when it lies within the table and its speed could be written.
bool MoveSpeedLevel(const ActionContext& c, std::int32_t delta) {
  const std::int32_t level = c.state.speedLevel + delta;
  if (level < 0 || level >= static_cast<std::int32_t>(SpeedSteps.size())) return false;
  // The level is stored only after this write succeeds: from level 2, +1 writes 1.3 and then
  // stores 3, while a failure leaves 2.
  if (!WriteFloat(c.game.MoveSpeedAddr(), SpeedSteps[static_cast<std::size_t>(level)])) return false;
  c.state.speedLevel = level;
  return true;
}

}  // namespace

std::int32_t StepSpeed(const ActionContext& c, std::int32_t delta) {
  // A step here would overwrite the speed that TickAnimeMode keeps writing.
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
  // Widened so that an extreme number read from memory cannot overflow; 8 with +1 gives 9 and is
  // refused.
  const std::int64_t after = std::int64_t{before} + delta;
  if (after < 0 || after > 8) return 1;
  if (WriteInt32(address, static_cast<std::int32_t>(after)) != 0) return 1;
  // Must run before writtenPlaythrough is replaced, because it compares the number just read with
  // what the earlier start wrote.
  KeepOriginal(c, "playthrough", c.state.savedPlaythrough, c.state.writtenPlaythrough, before);
  c.state.writtenPlaythrough = static_cast<std::int32_t>(after);
  return 0;
}

bool RestoreSlots(const ActionContext& c) {
  for (unsigned i = 0; i < c.state.savedSlots.size(); ++i) {
    std::int32_t& saved = c.state.savedSlots[i];
    if (saved < 0) continue;
    // Writes the saved value as it is, without asking UndoWriteBack as UndoInt32 does.
    if (WriteInt32(c.game.SlotAddr(i), saved) != 0) return false;
    // Cleared one by one, so a later call resumes at the slot that failed.
    saved = -1;
  }
  return true;
}

namespace {

// The value the undo gives, or nothing when the game's value stays (logged).
std::optional<std::int64_t> WriteBackTarget(const ActionContext& c, std::string_view name, std::int64_t original,
                                       std::int64_t written, std::int64_t now) {
  const std::optional<std::int64_t> target = UndoWriteBack(name, original, written, now);
  if (!target) {
    support::Logger::log(support::kInfo, "undo: %.*s of %.*s left as the game set it (%s; the effect wrote %s, %s before)",
                         static_cast<int>(name.size()), name.data(), static_cast<int>(c.code.size()), c.code.data(),
                         UndoValueText(name, now).c_str(), UndoValueText(name, written).c_str(),
                         UndoValueText(name, original).c_str());
  }
  return target;
}

}  // namespace

void KeepOriginal(const ActionContext& c, std::string_view name, std::int32_t& saved, std::int32_t written,
                  std::int32_t value, std::int32_t lowest) {
  // With the default lowest of 0, a saved -1 holds nothing to keep, so the value just read is
  // taken even when the caller asks to keep originals.
  if (!c.keepWaitingOriginals || saved < lowest) {
    saved = value;
    return;
  }
  const std::optional<std::int64_t> target = UndoWriteBack(name, saved, written, value);
  // No target means that the game's own value stands, so it becomes the new original.
  saved = static_cast<std::int32_t>(target.value_or(value));
}

bool UndoInt32(const ActionContext& c, std::string_view name, Address at, std::int32_t& saved, std::int32_t written,
               std::int32_t lowest) {
  if (saved < lowest) return true;
  std::int32_t now = 0;
  if (!ReadValue(at, now)) return false;
  const std::optional<std::int64_t> target = WriteBackTarget(c, name, saved, written, now);
  // An equal value needs no write; a failed one returns before saved is cleared, so the undo can
  // be tried again.
  if (target && *target != now && WriteInt32(at, static_cast<std::int32_t>(*target)) != 0) return false;
  // One below lowest marks that nothing waits: -1 for lowest 0, 0 for lowest 1. A repeated call
  // then returns true without touching the game.
  saved = lowest - 1;
  return true;
}

bool UndoBits(const ActionContext& c, std::string_view name, Address at, std::uint32_t original,
              std::uint32_t written) {
  // Read as unsigned so that a pattern with its top bit set stays positive when widened, and still
  // compares equal to the target.
  std::uint32_t now = 0;
  if (!ReadValue(at, now)) return false;
  const std::optional<std::int64_t> target = WriteBackTarget(c, name, original, written, now);
  if (!target || *target == now) return true;
  return WriteValue(at, static_cast<std::uint32_t>(*target));
}

}  // namespace game
