#pragma once
// The player's values as the undo journal names them: what each timed effect's
// undo writes back (for the effects that change values the game keeps in the
// player's save), the values that tell one character from another, and reading
// and writing a value by its name. Worker thread only.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/action_state.hpp"
#include "support/undo_journal_text.hpp"

namespace game {

[[nodiscard]] bool IsUndoValueName(std::string_view name);
// The value as its bit pattern (a flag as 0 or 1, a float as its 32 bits);
// nothing when the name is unknown or the value unavailable.
[[nodiscard]] std::optional<std::int64_t> ReadUndoValue(std::string_view name);
// False when the name is unknown, the value out of its range or the write failed.
[[nodiscard]] bool WriteUndoValue(std::string_view name, std::int64_t value);
// The value as a player reads it: "20", "8", "0.5", "on", "off".
[[nodiscard]] std::string UndoValueText(std::string_view name, std::int64_t value);

// Right after a start of code was applied: per value it changed, what its undo
// writes back and what the value is now. Empty for codes whose undo writes
// nothing that outlives the session (the speed, the per-pass effects), and for
// values that cannot be read.
[[nodiscard]] std::vector<support::JournalValue> DescribeUndo(std::string_view code, const EffectActionState& state);
// The names of every value DescribeUndo can give for code.
[[nodiscard]] std::vector<std::string_view> UndoValueNames(std::string_view code);

// The values that tell one character from another.
[[nodiscard]] std::span<const std::string_view> FingerprintNames();

}  // namespace game
