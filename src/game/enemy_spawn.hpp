#pragma once
// Spawning an enemy near the player through the game's own character creation,
// CreateNpc: the spawn block the game reads is filled with an enemy type that
// lives on the current map (from the spawn roster) and CreateNpc is called
// with it, guarded against any fault inside the game's code. Worker thread only.
#include <cstdint>
#include <random>
#include <span>
#include <string_view>
#include <vector>

#include "game/accessors.hpp"
#include "game/guarded_memory.hpp"
#include "game/spawn_roster.hpp"
#include "game/tick_source.hpp"

namespace game {

// How the roster's map keys compare with the game's map identifier.
enum MapKeyOrder : std::int32_t {
  kKeyOrderUndecided = 0,
  kKeyOrderAsRead = 1,
  kKeyOrderSwapped = 2,  // the keys are the identifier with its four bytes reversed
};

inline constexpr std::uint64_t kSpawnSpacingMs = 750;

class EnemySpawner {
 public:
  explicit EnemySpawner(const GameAddresses& game, TickSource ticks = PlatformTicks(),
                        std::span<const SpawnRosterEntry> roster = SpawnRoster());

  // 0 spawned, 1 not spawned now, 2 not "spawn_random".
  [[nodiscard]] std::int32_t SpawnEnemy(std::string_view code);
  // The "spawnprobe" dump, after the registry's.
  void ProbeSpawn();

  // The roster rows of the current map (in table order); rawMap gets the game's
  // map identifier (0 when unavailable).
  [[nodiscard]] std::span<const SpawnRosterEntry* const> LookupRoster(std::uint32_t& rawMap);
  // Calls CreateNpc(block, 1) inside the fault guard; false (and an ERROR line)
  // when it faulted.
  bool CallCreateNpc(Address block);

  [[nodiscard]] Address createNpc() const { return createNpc_; }
  [[nodiscard]] std::int32_t keyOrder() const { return keyOrder_; }

 private:
  [[nodiscard]] bool ResolveCreateNpc();

  const GameAddresses& game_;
  TickSource ticks_;
  std::span<const SpawnRosterEntry> roster_;
  Address createNpc_ = 0;
  std::int32_t keyOrder_ = kKeyOrderUndecided;
  std::uint64_t lastSpawn_ = 0;  // 0: never
  std::uint64_t lastRosterWarning_ = 0;
  bool seeded_ = false;
  std::minstd_rand random_;
  std::vector<const SpawnRosterEntry*> matches_;
};

// The four bytes of value in reverse order.
[[nodiscard]] constexpr std::uint32_t ByteSwap32(std::uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

}  // namespace game
