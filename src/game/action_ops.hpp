#pragma once
// The small operations the effect actions are built from. Every one resolves
// nothing itself: it takes the address an accessor gave a moment ago (0 when the
// value is unavailable) and goes through the guarded copies. Results follow the
// actions: 0 done, 1 not done (apply side); true done, false not done (stop side).
#include <cstdint>
#include <string_view>

#include "game/action_families.hpp"
#include "game/action_state.hpp"
#include "game/guarded_memory.hpp"

namespace game {

// Writes a 32-bit value; 1 when the address is 0 or the write fails.
[[nodiscard]] std::int32_t WriteInt32(Address address, std::int32_t value);
// Writes a float; false when the address is 0 or the write fails.
[[nodiscard]] bool WriteFloat(Address address, float value);
// Sets the mask's bits in the byte; 1 when the byte is unavailable or any of the
// bits is already set (the effect is on already), or the write fails.
[[nodiscard]] std::int32_t SetFlagBits(Address address, std::uint8_t mask);
// Clears the mask's bits in the byte, set or not; false when the byte is
// unavailable or the write fails.
[[nodiscard]] bool ClearFlagBits(Address address, std::uint8_t mask);

// Moves the speed level by delta (+1 or -1) and writes its speed (apply side):
// 1 in anime mode, outside levels 0 to 4, or when the write fails.
[[nodiscard]] std::int32_t StepSpeed(const ActionContext& c, std::int32_t delta);
// The same for a stop: done at once, without a change, in anime mode.
[[nodiscard]] bool UnstepSpeed(const ActionContext& c, std::int32_t delta);
// Moves the playthrough number by delta within 0 to 8, saving the number from
// before (see KeepOriginal).
[[nodiscard]] std::int32_t ChangePlaythrough(const ActionContext& c, std::int32_t delta);
// Writes back every saved slot value, in slot order, clearing each one written;
// false at the first slot that cannot be written (it and the later ones stay saved).
[[nodiscard]] bool RestoreSlots(const ActionContext& c);

// The undo of one 32-bit value the undo journal names (undo_values.hpp): writes
// what its family gives from the saved original, what the effect wrote and the
// value now, and clears saved once done. True when done or nothing waits (saved
// below lowest); false when the value cannot be read or written (saved stays).
[[nodiscard]] bool UndoInt32(const ActionContext& c, std::string_view name, Address at, std::int32_t& saved,
                             std::int32_t written, std::int32_t lowest = 0);
// The same for a value whose original is fixed (a size as its float's bits, the
// visibility word).
[[nodiscard]] bool UndoBits(const ActionContext& c, std::string_view name, Address at, std::uint32_t original,
                            std::uint32_t written);

// The speed of the current level.
[[nodiscard]] float CurrentSpeed(const EffectActionState& state);

// Saves the value read before a change as the one to write back, unless the
// start keeps an older one that still waits (see EffectActionState). Saved
// values below lowest mean that nothing waits. A kept original takes in what
// the game changed since the earlier start wrote (the undo's rule, by the
// value's name in the undo journal): a level-up under "clumsy" stays the
// player's when "clumsy" comes again.
void KeepOriginal(const ActionContext& c, std::string_view name, std::int32_t& saved, std::int32_t written,
                  std::int32_t value, std::int32_t lowest = 0);

}  // namespace game
