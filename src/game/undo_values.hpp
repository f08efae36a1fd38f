#pragma once
// The player's values as the undo journal names them: reading and writing a
// value by its name, what an effect's undo writes back (its UndoTargets, from
// the effect table), and the values that tell one character from another.
// Worker thread only.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/accessors.hpp"
#include "game/action_families.hpp"
#include "game/action_state.hpp"
#include "support/undo_journal_text.hpp"

namespace game {

[[nodiscard]] bool IsUndoValueName(std::string_view name);
// The value as its bit pattern (a flag as 0 or 1, a float as its 32 bits);
// nothing when the name is unknown or the value unavailable.
[[nodiscard]] std::optional<std::int64_t> ReadUndoValue(const GameAddresses& game, std::string_view name);
// False when the name is unknown, the value out of its range or the write failed.
[[nodiscard]] bool WriteUndoValue(const GameAddresses& game, std::string_view name, std::int64_t value);
// The value as a player reads it: "20", "8", "0.5", "on", "off".
[[nodiscard]] std::string UndoValueText(std::string_view name, std::int64_t value);

// Right after a start was applied: per target of its undo, what the undo
// writes back and what the value is now; a target whose original does not
// wait or whose value cannot be read is left out.
[[nodiscard]] std::vector<support::JournalValue> DescribeUndo(const GameAddresses& game,
                                                              std::span<const UndoTarget> targets,
                                                              const EffectActionState& state);

// The values that tell one character from another.
[[nodiscard]] std::span<const std::string_view> FingerprintNames();

// How an undo treats a value the game changed while an effect held it.
enum class UndoFamily {
  // A number the game counts up or down (an attribute, the playthrough): the
  // undo gives the player's own value plus what the game added or took while
  // the effect held it; a value back on the player's side of its own is kept.
  Counter,
  // A flag, a size, a slot, a maximum the game recomputes: a difference means
  // nothing, so the undo writes only where the value is still the effect's.
  Held,
};
[[nodiscard]] std::optional<UndoFamily> UndoFamilyOf(std::string_view name);

// What the undo of a value writes, by its family, given the player's own value
// from before the effect (original), what the effect wrote and what the value
// is now; nothing when the game's value stays (a Held value the game changed).
// Used alike by an effect's own end and by the journal's restore.
[[nodiscard]] std::optional<std::int64_t> UndoWriteBack(std::string_view name, std::int64_t original,
                                                        std::int64_t written, std::int64_t now);

}  // namespace game
