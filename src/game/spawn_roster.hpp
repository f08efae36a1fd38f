#pragma once
// The enemy types resident on each of the game's maps, for spawning: one row per
// type and map, with the identifiers the game's spawn block takes. Game data,
// kept in spawn_roster.cpp and nowhere else.
#include <cstdint>
#include <span>

namespace game {

// One resident enemy type of one map (24 bytes).
struct SpawnRosterEntry {
  std::uint32_t mapKey;  // the map, compared with the game's map identifier (see the spawner's key order)
  std::int32_t npc;
  std::int32_t think;
  std::int32_t chr;
  const char* name;  // display name, for the log
};

// Every row, grouped by map key, in table order.
[[nodiscard]] std::span<const SpawnRosterEntry> SpawnRoster();

}  // namespace game
