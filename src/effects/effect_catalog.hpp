#pragma once
// The effect catalogue: every code the bridge knows, its display name, its
// kind, whether it is timed, and the groups in which effects exclude each other.
// One constant table; dispatch, the timed pass, the overlay's names, the timer
// list and the conflict test all read it, and no code is written anywhere else.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "game/action_families.hpp"

namespace effects {

// How dispatch and the engine treat a code beyond an ordinary effect.
enum class EffectKind : std::uint8_t {
  kEffect,         // an effect on the game
  kSpeedStep,      // one relative step of the movement speed; counted while outstanding
  kSpeedTakeover,  // takes the movement speed over; waits while any speed step is outstanding
  kSpawn,          // spawns an enemy; every code with the spawn prefix is one, known or not
  kDiagnostic,     // writes to the log only, accepted while the game is not ready
  kStopAll,        // ends every running timed effect
};

// The conflict groups, one bit each.
namespace group {
inline constexpr std::uint32_t kPlaythrough = 0x01;
inline constexpr std::uint32_t kInvisibility = 0x02;
inline constexpr std::uint32_t kAnimeMode = 0x04;
inline constexpr std::uint32_t kAttributes = 0x08;
inline constexpr std::uint32_t kMovement = 0x10;
inline constexpr std::uint32_t kStamina = 0x20;
inline constexpr std::uint32_t kFp = 0x40;
}  // namespace group

struct CatalogEntry {
  std::string_view code;
  std::string_view displayName;
  EffectKind kind = EffectKind::kEffect;
  bool timed = false;
  // Conflict-group bits: two effects whose masks share a bit never run at once.
  std::uint32_t groups = 0;
  // Runs beside anything, any number of times (the speed steps).
  bool conflictExempt = false;
  // What it does to the game: its start, per-pass refresh and stop.
  game::ActionSet actions{};
};

// The 43 effect codes, in catalogue order.
[[nodiscard]] std::span<const CatalogEntry> EffectCatalog();
// The whole table: the 43 effect codes, then the diagnostics and the stop-all codes.
[[nodiscard]] std::span<const CatalogEntry> EffectTable();
// The catalogue row of an effect code (byte for byte, case-sensitive), or null.
[[nodiscard]] const CatalogEntry* FindEffect(std::string_view code);
// The kind of any code: its row's; kSpawn for an unknown code with the spawn
// prefix; kEffect for any other unknown code.
[[nodiscard]] EffectKind KindOf(std::string_view code);
// The game actions of a code (game::EffectActions' lookup): its row's, the
// spawner's for any code with the spawn prefix; null for a code without any.
[[nodiscard]] const game::ActionSet* ActionsOf(std::string_view code);

// The display name of a code, or the code itself when it is not catalogued.
[[nodiscard]] std::string DisplayName(std::string_view code);
// The display name, then " - " and the viewer when there is one.
[[nodiscard]] std::string EffectLabel(std::string_view code, std::string_view viewer);
[[nodiscard]] bool IsTimedEffect(std::string_view code);
[[nodiscard]] std::uint32_t ConflictMask(std::string_view code);
// The same code, or two codes whose conflict masks share a bit: they never run
// at once, and their undos write back the same values.
[[nodiscard]] bool SameOrGrouped(std::string_view code, std::string_view other);
[[nodiscard]] bool IsConflictExempt(std::string_view code);

}  // namespace effects
