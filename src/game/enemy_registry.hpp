#pragma once
// The game's live characters near the player: the registry (the array of
// character addresses the game keeps under one of a few of its objects, found
// by probing and cached), the enemies within reach, and kill, damage or heal
// applied to one of them or to all. Worker thread only.
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "game/accessors.hpp"
#include "game/guarded_memory.hpp"
#include "game/tick_source.hpp"

namespace game {

enum class EnemyAction : std::int32_t { Kill = 0, Damage = 1, Heal = 2 };

// Where the registry was found: begin and end of its slots at anchor + offset.
struct RegistryLocation {
  std::int32_t anchorIndex = -1;
  std::uint64_t offset = 0;
  Address begin = 0;
  Address end = 0;
  std::uint64_t slotCount = 0;
  std::int32_t strongCount = 0;  // valid characters among the first 8 slots; 0 when taken from the cache
};

struct EnemyCandidate {
  Address character = 0;
  float rangeMark = 0.0f;  // 0 within range; -1 when taken without the range check
};

inline constexpr float kEnemyRange = 20.0f;
inline constexpr std::size_t kMaxRegistrySlots = 1024;

class EnemyRegistry {
 public:
  explicit EnemyRegistry(const GameAddresses& game, TickSource ticks = PlatformTicks());

  // Applies mode to every candidate (all) or to one picked at random; logs the
  // counts. True when at least one character changed.
  bool ApplyToEnemies(bool all, EnemyAction mode);
  // The "regprobe" dump: anchors, plausible pairs and their first slots.
  void ProbeRegistry();

  // A live character that is not the player (player: the player's character
  // data, 0 when unknown).
  [[nodiscard]] static bool ValidateCharacter(Address character, Address player);
  [[nodiscard]] bool ValidateCharacter(Address character) const;
  // Valid characters among the first min(slotCount, 8) slots.
  [[nodiscard]] static std::int32_t CountStrong(Address begin, std::uint64_t slotCount, Address player);
  [[nodiscard]] std::optional<RegistryLocation> ResolveRegistry();
  // Enemies within range (or, when no position at all could be read, every
  // enemy) into buffer; their count.
  std::size_t CollectCandidates(EnemyCandidate* buffer, std::size_t capacity);
  [[nodiscard]] static bool ApplyToEnemy(Address character, EnemyAction mode);

  [[nodiscard]] std::int32_t cachedAnchor() const { return cachedAnchor_; }
  [[nodiscard]] std::uint64_t cachedOffset() const { return cachedOffset_; }

 private:
  struct Anchor {
    const char* name;
    Address address;
  };
  [[nodiscard]] std::vector<Anchor> Anchors() const;
  void ProbeAnchor(std::int32_t index, const Anchor& anchor, Address player);

  const GameAddresses& game_;
  TickSource ticks_;
  std::int32_t cachedAnchor_ = -1;
  std::uint64_t cachedOffset_ = 0;
  bool resolutionLogged_ = false;
  bool fallbackWarned_ = false;
  std::uint64_t lastUnresolvedWarning_ = 0;
  bool seeded_ = false;
  std::minstd_rand random_;
  std::vector<EnemyCandidate> candidates_;
};

}  // namespace game
