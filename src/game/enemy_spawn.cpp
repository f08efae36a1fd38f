/*
 * Spawns an enemy by filling the spawn block the game owns and then calling CreateNpc on it.
 * SpawnEnemy passes a series of gates in order (code, spacing, function address, block, roster
 * rows) and touches game memory only when all have passed. Only a call that did not fault stamps
 * the spacing clock. The probe shares LookupRoster with it, so a probe can settle the key order
 * that later spawns use.
 */
#include "game/enemy_spawn.hpp"

#include "game/accessors.hpp"
#include "game/game_layout.hpp"
#include "game/signature_scan.hpp"
#include "game/signatures.hpp"
#include "platform/process_memory.hpp"
#include "support/logger.hpp"

namespace game {
namespace {

using support::Logger;
namespace L = layout;

constexpr std::string_view kSpawnRandom = "spawn_random";
constexpr std::uint64_t kRosterWarningMs = 10000;
constexpr std::uint64_t kCreateNpcKind = 1;  // what the game passes for an ordinary spawn
constexpr float kSpawnDist[3] = {3.0f, 0.0f, 0.0f};
constexpr std::size_t kProbeRows = 24;

unsigned long long Hex(Address value) { return static_cast<unsigned long long>(value); }

// The game's map identifier; 0 when no map is loaded or it cannot be read.
std::uint32_t ReadMapId(const GameAddresses& game) {
  const Address instance = game.PlayerChrInstance();
  std::uint32_t map = 0;
  // The identifier sits in the player's character instance, so without a player there is no map
  // either.
  if (instance == 0 || !ReadValue(instance + L::kChrInstanceMapId, map)) return 0;
  return map;
}

// The address of the spawn block; 0 when unavailable.
Address SpawnBlock(const GameAddresses& game) {
  const Address world = game.WorldChrManager();
  Address block = 0;
  if (world == 0 || !ReadValue(world + L::kWorldSpawnBlock, block)) return 0;
  return block;
}

// Fills the block with the row's identifiers and the distance from the player,
// in the order the game's own code does; false at the first write that fails.
bool FillSpawnBlock(Address block, const SpawnRosterEntry& row) {
  // The chain stops at a failed write and rolls nothing back, so the block can be left half
  // filled; the caller must then not call CreateNpc.
  return WriteValue(block + L::kSpawnThink, row.think) && WriteValue(block + L::kSpawnNpc, row.npc) &&
         WriteValue(block + L::kSpawnChr, row.chr) && WriteValue(block + L::kSpawnDistX, kSpawnDist[0]) &&
         WriteValue(block + L::kSpawnDistY, kSpawnDist[1]) && WriteValue(block + L::kSpawnDistZ, kSpawnDist[2]);
}

template <typename T>
T ReadOrZero(Address address) {
  T value{};
  // A copy that faults part-way may have changed some bytes of value, so a fresh zero is returned
  // instead.
  if (!ReadValue(address, value)) return T{};
  return value;
}

}  // namespace

EnemySpawner::EnemySpawner(const GameAddresses& game, TickSource ticks, std::span<const SpawnRosterEntry> roster)
    : game_(game), ticks_(std::move(ticks)), roster_(roster) {
  // At most every roster row can match, so with this reserve LookupRoster never has to reallocate.
  matches_.reserve(roster_.size());
}

// The returned span views matches_, which the next call clears and refills, so use it before
// looking up again. The pointers in it lead into the roster's own storage, which must outlive the
// spawner.
std::span<const SpawnRosterEntry* const> EnemySpawner::LookupRoster(std::uint32_t& rawMap) {
  matches_.clear();
  rawMap = ReadMapId(game_);
  if (rawMap == 0) return {};
  const std::uint32_t swapped = ByteSwap32(rawMap);
  // The order is settled once, by the first map with a row under either reading. With rawMap
  // 0x01020304, a row keyed 0x04030201 matches only as swapped.
  if (keyOrder_ == kKeyOrderUndecided) {
    std::size_t asRead = 0, reversed = 0;
    for (const SpawnRosterEntry& row : roster_) {
      if (row.mapKey == rawMap) ++asRead;
      if (row.mapKey == swapped) ++reversed;
    }
    // A map unknown under both readings proves nothing, so the order stays undecided for a later
    // map to settle.
    if (asRead == 0 && reversed == 0) return {};
    // When both readings have rows, the unswapped one wins.
    keyOrder_ = asRead > 0 ? kKeyOrderAsRead : kKeyOrderSwapped;
    Logger::log(support::kInfo, "spawn: map raw=%08X key=%08X (order %d)", rawMap,
                keyOrder_ == kKeyOrderSwapped ? swapped : rawMap, keyOrder_);
  }
  const std::uint32_t key = keyOrder_ == kKeyOrderSwapped ? swapped : rawMap;
  for (const SpawnRosterEntry& row : roster_) {
    if (row.mapKey == key) matches_.push_back(&row);
  }
  return matches_;
}

bool EnemySpawner::ResolveCreateNpc() {
  // A found address is kept for good, while 0 makes the next spawn search again.
  if (createNpc_ != 0) return true;
  // The game link's search: what it finds changes its picture of the game build.
  createNpc_ = game_.Link().FindCreateNpc();
  if (createNpc_ == 0) {
    Logger::log(support::kWarn, "spawn: CreateNpc AOB not found");
    return false;
  }
  Logger::log(support::kInfo, "spawn: CreateNpc resolved at %llX", Hex(createNpc_));
  return true;
}

bool EnemySpawner::CallCreateNpc(Address block) {
  // createNpc_ must be resolved before this, which SpawnEnemy ensures by calling ResolveCreateNpc
  // first.
  if (platform::GuardedCall(createNpc_, block, kCreateNpcKind)) return true;
  Logger::log(support::kError, "spawn: CreateNpc call faulted (block=%llX)", Hex(block));
  return false;
}

std::int32_t EnemySpawner::SpawnEnemy(std::string_view code) {
  if (code != kSpawnRandom) return 2;
  const std::uint64_t now = ticks_();
  // With a spawn at 10000, a request at 10500 is refused (500 < 750) and one at 10750 goes on.
  // Failed attempts leave lastSpawn_ alone and so may be retried at once.
  if (lastSpawn_ != 0 && now - lastSpawn_ < kSpawnSpacingMs) return 1;
  if (!ResolveCreateNpc()) return 1;
  const Address block = SpawnBlock(game_);
  if (block == 0) return 1;
  // Seeding happens once, from the tick of the first request to get this far; seeding each time
  // would tie every pick to the clock.
  if (!seeded_) {
    seeded_ = true;
    random_.seed(static_cast<std::uint32_t>(now));
  }
  std::uint32_t rawMap = 0;
  const std::span<const SpawnRosterEntry* const> rows = LookupRoster(rawMap);
  // Also taken when no map is loaded, in which case the warning shows map 00000000. Leaving here
  // keeps the modulo below from dividing by zero.
  if (rows.empty()) {
    if (now - lastRosterWarning_ > kRosterWarningMs) {
      lastRosterWarning_ = now;
      Logger::log(support::kWarn, "spawn: no resident roster for map %08X - see regprobe", rawMap);
    }
    return 1;
  }
  const SpawnRosterEntry& row = *rows[static_cast<std::size_t>(random_()) % rows.size()];
  if (!FillSpawnBlock(block, row)) return 1;
  if (!CallCreateNpc(block)) return 1;
  // Stamped with the tick read on entry, and only after the call has returned without a fault.
  lastSpawn_ = now;
  Logger::log(support::kInfo, "spawn: created %s (npc=%d think=%d chr=%d, %zu resident types)", row.name, row.npc,
              row.think, row.chr, rows.size());
  return 0;
}

void EnemySpawner::ProbeSpawn() {
  // Logged before the lookup below, which may settle the order, so this shows the state the probe
  // found. It does not search for CreateNpc, so 0 can simply mean that no spawn has needed it yet.
  Logger::log(support::kInfo, "spawnprobe: CreateNpc=%llX map_order=%d", Hex(createNpc_), keyOrder_);
  const std::uint32_t raw = ReadMapId(game_);
  Logger::log(support::kInfo, "spawnprobe: map raw=%08X bswap=%08X", raw, ByteSwap32(raw));
  std::uint32_t rawMap = 0;
  const std::span<const SpawnRosterEntry* const> rows = LookupRoster(rawMap);
  Logger::log(support::kInfo, "spawnprobe: %zu resident spawn types for this map", rows.size());
  for (std::size_t i = 0; i < rows.size() && i < kProbeRows; ++i) {
    const SpawnRosterEntry& row = *rows[i];
    Logger::log(support::kInfo, "spawnprobe:   [%zu] %s (npc=%d think=%d chr=%d)", i, row.name, row.npc, row.think,
                row.chr);
  }
  if (game_.WorldChrManager() == 0) {
    Logger::log(support::kInfo, "spawnprobe: block at %llX", 0ull);
    return;
  }
  const Address block = SpawnBlock(game_);
  Logger::log(support::kInfo, "spawnprobe: block at %llX", Hex(block));
  if (block == 0) return;
  Logger::log(support::kInfo, "spawnprobe: block { think=%d npc=%d chr=%d dist=(%.2f, %.2f, %.2f) }",
              ReadOrZero<std::int32_t>(block + L::kSpawnThink), ReadOrZero<std::int32_t>(block + L::kSpawnNpc),
              ReadOrZero<std::int32_t>(block + L::kSpawnChr),
              static_cast<double>(ReadOrZero<float>(block + L::kSpawnDistX)),
              static_cast<double>(ReadOrZero<float>(block + L::kSpawnDistY)),
              static_cast<double>(ReadOrZero<float>(block + L::kSpawnDistZ)));
}

}  // namespace game
