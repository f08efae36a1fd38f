/*
 * Finds the game's array of characters in memory and kills, damages or heals the enemies in it.
 * ApplyToEnemies has CollectCandidates fill candidates_, and ApplyToEnemy then writes the HP of
 * one or all of them. CollectCandidates relies on ResolveRegistry, which scans a few anchor
 * objects for a pair of pointers bounding an array of valid characters and caches where it found
 * them. The probe functions walk the same anchors but only log.
 */
#include "game/enemy_registry.hpp"

#include <algorithm>
#include <cmath>

#include "game/accessors.hpp"
#include "game/game_layout.hpp"
#include "support/logger.hpp"

namespace game {
namespace {

using support::Logger;
namespace L = layout;

constexpr std::uint64_t kProbeEnd = 0x600;  // offsets 0 to 0x5F8 of every anchor
constexpr std::uint64_t kProbeStep = 8;
// Serves twice: as the number of leading slots tested in each array, and as the full score that
// ends the search.
constexpr std::int32_t kStrongSlots = 8;
constexpr std::int32_t kMaxProbePairs = 12;
constexpr std::size_t kProbeDumpSlots = 4;
constexpr std::int32_t kHpLimit = 9999999;
constexpr std::uint8_t kTeamLimit = 65;
constexpr std::uint8_t kEnemyTeams[] = {6, 27};
constexpr float kPositionBound = 100000.0f;
constexpr std::uint64_t kUnresolvedWarningMs = 10000;

// Bounds of an array of 8-byte slots, end exclusive: 0x1000 to 0x1040 is 64 bytes, so 8 slots.
struct SlotPair {
  Address begin = 0;
  Address end = 0;
  [[nodiscard]] std::uint64_t slots() const { return (end - begin) / 8; }
};

// The begin and end pointers at address, when both can be read and they could
// bound an array of 1 to 1024 character addresses.
bool ReadPlausiblePair(Address address, SlotPair& pair) {
  if (!ReadValue(address, pair.begin) || !ReadValue(address + 8, pair.end)) return false;
  // The order counts: an end at or below begin is ruled out before the unsigned subtraction, which
  // would otherwise wrap to a huge size.
  if (pair.begin == 0 || pair.end <= pair.begin || (pair.end - pair.begin) % 8 != 0) return false;
  const std::uint64_t slots = pair.slots();
  return slots >= 1 && slots <= kMaxRegistrySlots;
}

// The character address in a slot; 0 when the slot cannot be read.
Address SlotCharacter(Address begin, std::uint64_t slot) {
  Address character = 0;
  if (!ReadValue(begin + slot * 8, character)) return 0;
  return character;
}

bool IsEnemyTeam(std::uint8_t team) { return std::find(std::begin(kEnemyTeams), std::end(kEnemyTeams), team) != std::end(kEnemyTeams); }

bool IsSaneCoordinate(float value) { return std::fabs(value) < kPositionBound; }  // false for NaN too

// A character's position, when all three coordinates can be read and are sane.
bool ReadCharacterPosition(Address character, float& x, float& y, float& z) {
  return ReadValue(character + L::kChrDataPositionX, x) && ReadValue(character + L::kChrDataPositionY, y) &&
         ReadValue(character + L::kChrDataPositionZ, z) && IsSaneCoordinate(x) && IsSaneCoordinate(y) &&
         IsSaneCoordinate(z);
}

// The maximum HP to work with: 0 when unreadable, below hp or implausible.
std::int32_t UsableMaxHp(Address character, std::int32_t hp) {
  std::int32_t max = 0;
  if (!ReadValue(character + L::kChrDataMaxHp, max) || max < hp || max > kHpLimit) return 0;
  return max;
}

unsigned long long Hex(Address value) { return static_cast<unsigned long long>(value); }

}  // namespace

// candidates_ gets its full size here; ApplyToEnemies passes the same kMaxRegistrySlots as the
// buffer's capacity, so the two must stay equal.
EnemyRegistry::EnemyRegistry(const GameAddresses& game, TickSource ticks)
    : game_(game), ticks_(std::move(ticks)), candidates_(kMaxRegistrySlots) {}

// The order is the search order, and cachedAnchor_ is an index into this list. Null anchors are
// left out, so the same index may mean a different anchor later; ResolveRegistry therefore checks
// the cached spot again before using it.
std::vector<EnemyRegistry::Anchor> EnemyRegistry::Anchors() const {
  std::vector<Anchor> anchors;
  if (Address modules = game_.PlayerChrModules()) anchors.push_back({"chr_manager", modules});
  const Address inner = game_.PlayerChrInstance();
  if (inner != 0) anchors.push_back({"world_chr_inner", inner});
  // Skipped when it equals the inner instance, so that the same memory is not scanned twice.
  if (Address world = game_.WorldChrManager(); world != 0 && world != inner) anchors.push_back({"world_chr_man", world});
  return anchors;
}

// Judges by plausibility whether an address is a living character other than the player. The null,
// alignment and identity tests come before anything is read; then the type table must be non-zero,
// HP from 1 to 9999999 and the team below 65. The dead fail on HP and so never become targets.
bool EnemyRegistry::ValidateCharacter(Address character, Address player) {
  if (character == 0 || character % 8 != 0) return false;
  if (character == player) return false;
  Address typeTable = 0;
  if (!ReadValue(character + L::kChrTypeTable, typeTable) || typeTable == 0) return false;
  std::int32_t hp = 0;
  if (!ReadValue(character + L::kChrDataHp, hp) || hp < 1 || hp > kHpLimit) return false;
  std::uint8_t team = 0;
  return ReadValue(character + L::kChrTeam, team) && team < kTeamLimit;
}

bool EnemyRegistry::ValidateCharacter(Address character) const {
  return ValidateCharacter(character, game_.PlayerChrData());
}

// The score runs from 0 to 8 however long the array is. A slot that cannot be read comes back as 0
// and fails validation.
std::int32_t EnemyRegistry::CountStrong(Address begin, std::uint64_t slotCount, Address player) {
  std::int32_t strong = 0;
  const std::uint64_t slots = std::min<std::uint64_t>(slotCount, kStrongSlots);
  for (std::uint64_t i = 0; i < slots; ++i) {
    if (ValidateCharacter(SlotCharacter(begin, i), player)) ++strong;
  }
  return strong;
}

std::optional<RegistryLocation> EnemyRegistry::ResolveRegistry() {
  const std::vector<Anchor> anchors = Anchors();
  const Address player = game_.PlayerChrData();
  // The cache holds an anchor and offset, not the array's bounds: the pointers are read afresh, so
  // an array that has moved is still followed. One valid character among the first eight slots is
  // enough to keep the spot, and strongCount is given as 0 on this path.
  if (cachedAnchor_ >= 0 && static_cast<std::size_t>(cachedAnchor_) < anchors.size()) {
    SlotPair pair;
    if (ReadPlausiblePair(anchors[static_cast<std::size_t>(cachedAnchor_)].address + cachedOffset_, pair) &&
        CountStrong(pair.begin, pair.slots(), player) >= 1) {
      return RegistryLocation{cachedAnchor_, cachedOffset_, pair.begin, pair.end, pair.slots(), 0};
    }
  }
  // Dropped before the search, so that after a fruitless one the next call does not try the stale
  // spot again.
  cachedAnchor_ = -1;

  RegistryLocation best;
  for (std::size_t i = 0; i < anchors.size() && best.strongCount < kStrongSlots; ++i) {
    for (std::uint64_t offset = 0; offset < kProbeEnd; offset += kProbeStep) {
      SlotPair pair;
      if (!ReadPlausiblePair(anchors[i].address + offset, pair)) continue;
      const std::int32_t strong = CountStrong(pair.begin, pair.slots(), player);
      // Strictly greater, so the first of equal scores wins: with 3, 5 and 5 the second array is
      // kept.
      if (strong > best.strongCount) {
        best = RegistryLocation{static_cast<std::int32_t>(i), offset, pair.begin, pair.end, pair.slots(), strong};
      }
      // A full score cannot be beaten. This leaves the offset loop, and the outer loop's condition
      // then ends the walk over the anchors.
      if (strong >= kStrongSlots) break;
    }
  }
  if (best.strongCount < 1) return std::nullopt;

  cachedAnchor_ = best.anchorIndex;
  cachedOffset_ = best.offset;
  if (!resolutionLogged_) {
    resolutionLogged_ = true;
    Logger::log(support::kInfo, "registry: resolved via %s+0x%llX (slots=%zu, strong8=%d)",
                anchors[static_cast<std::size_t>(best.anchorIndex)].name, Hex(best.offset),
                static_cast<std::size_t>(best.slotCount), best.strongCount);
  }
  return best;
}

// Gives the number of entries filled in buffer. The first walk takes enemies within kEnemyRange of
// the player; a second one, without the range check, runs only when no enemy's position could be
// read.
std::size_t EnemyRegistry::CollectCandidates(EnemyCandidate* buffer, std::size_t capacity) {
  float px = 0, py = 0, pz = 0;
  const bool playerPlaced = game_.ReadPlayerPosition(px, py, pz);

  const std::optional<RegistryLocation> location = ResolveRegistry();
  if (!location) {
    const std::uint64_t now = ticks_();
    // Limits the warning to one per ten seconds, however often effects ask for enemies.
    if (now - lastUnresolvedWarning_ > kUnresolvedWarningMs) {
      lastUnresolvedWarning_ = now;
      Logger::log(support::kWarn, "registry: unresolved - see regprobe");
    }
    return 0;
  }

  const std::size_t limit = std::min(capacity, kMaxRegistrySlots);
  const Address player = game_.PlayerChrData();
  // The enemies of the registry, in slot order; each slot is read once per walk.
  auto forEachEnemy = [&](auto&& visit) {
    std::size_t count = 0;
    for (std::uint64_t slot = 0; slot < location->slotCount && count < limit; ++slot) {
      const Address character = SlotCharacter(location->begin, slot);
      if (!ValidateCharacter(character, player)) continue;
      std::uint8_t team = 0;
      // Validation lets other teams through; only those in kEnemyTeams become targets.
      if (!ReadValue(character + L::kChrTeam, team) || !IsEnemyTeam(team)) continue;
      // A rejected enemy leaves count alone, so the accepted ones lie without gaps at the front of
      // buffer.
      if (visit(character)) buffer[count++] = EnemyCandidate{character, 0.0f};
    }
    return count;
  };

  std::size_t readable = 0, unreadable = 0;
  const std::size_t inRange = forEachEnemy([&](Address character) {
    float x = 0, y = 0, z = 0;
    if (!ReadCharacterPosition(character, x, y, z)) {
      ++unreadable;
      return false;
    }
    ++readable;
    // Without the player's position nobody can be in range. The enemy still counts as readable,
    // which keeps the unchecked walk below from starting.
    if (!playerPlaced) return false;
    const float dx = x - px, dy = y - py, dz = z - pz;
    return std::sqrt(dx * dx + dy * dy + dz * dz) <= kEnemyRange;
  });
  if (inRange > 0) return inRange;
  // Ends here with 0 both when there are no enemies at all and when at least one position was
  // readable but nobody was in range.
  if (unreadable == 0 || readable > 0) return 0;

  // Not one enemy had a readable position: the position offset is likely wrong
  // for this game version, so every enemy counts, unchecked.
  const std::size_t all = forEachEnemy([](Address) { return true; });
  // A mark of -1 tells entries taken without a range check from those of the first walk, which
  // keep 0.
  for (std::size_t i = 0; i < all; ++i) buffer[i].rangeMark = -1.0f;
  if (all > 0 && !fallbackWarned_) {
    fallbackWarned_ = true;
    Logger::log(support::kWarn,
                "registry: no slot had a readable position - including validated targets WITHOUT the %.0f m range "
                "check (pos offset likely wrong; calibrate via regprobe)",
                static_cast<double>(kEnemyRange));
  }
  return all;
}

bool EnemyRegistry::ApplyToEnemy(Address character, EnemyAction mode) {
  std::int32_t hp = 0;
  // HP is read again because the game keeps running after the candidates are collected; an enemy
  // that has died since is left alone and not counted.
  if (!ReadValue(character + L::kChrDataHp, hp) || hp < 1) return false;
  const std::int32_t max = UsableMaxHp(character, hp);
  std::int32_t now = 0;
  switch (mode) {
    case EnemyAction::Kill: now = 0; break;
    case EnemyAction::Damage:
      if (max > 0) {
        // A quarter of the maximum: with 400, HP 300 becomes 200 and HP 100 becomes 0.
        now = hp > max / 4 ? hp - max / 4 : 0;  // damage can kill
      } else {
        // With no usable maximum, half the current HP goes instead: 9 becomes 4, while 1 stays 1,
        // so this branch never kills.
        now = std::max(1, hp / 2);
      }
      break;
    case EnemyAction::Heal:
      // Healing needs the maximum both for its step and as its ceiling, so without one the enemy
      // is skipped.
      if (max == 0) return false;
      // With a maximum of 400, HP 350 becomes 400, not 450. Both terms are bounded by kHpLimit, so
      // the sum cannot overflow.
      now = std::min(hp + max / 4, max);
      break;
  }
  return WriteValue(character + L::kChrDataHp, now);
}

bool EnemyRegistry::ApplyToEnemies(bool all, EnemyAction mode) {
  // Seeded on first use rather than at construction, from the low 32 bits of the tick count.
  if (!seeded_) {
    seeded_ = true;
    random_.seed(static_cast<std::uint32_t>(ticks_()));
  }
  const std::size_t count = CollectCandidates(candidates_.data(), kMaxRegistrySlots);
  if (count == 0) return false;
  std::size_t applied = 0;
  if (all) {
    for (std::size_t i = 0; i < count; ++i) applied += ApplyToEnemy(candidates_[i].character, mode) ? 1 : 0;
  } else {
    // count is at least 1 here, so the remainder is defined and a valid index.
    const std::size_t pick = static_cast<std::size_t>(random_()) % count;
    applied = ApplyToEnemy(candidates_[pick].character, mode) ? 1 : 0;
  }
  Logger::log(support::kInfo, "enemies: mode=%d all=%d candidates=%zu applied=%zu", static_cast<int>(mode),
              all ? 1 : 0, count, applied);
  // One changed enemy is enough for success, even if writes to others failed.
  return applied > 0;
}

void EnemyRegistry::ProbeRegistry() {
  const std::vector<Anchor> anchors = Anchors();
  Logger::log(support::kInfo, "regprobe: %d anchors, cached=(%d, +0x%llX)", static_cast<int>(anchors.size()),
              cachedAnchor_, Hex(cachedOffset_));
  const Address player = game_.PlayerChrData();
  for (std::size_t i = 0; i < anchors.size(); ++i) ProbeAnchor(static_cast<std::int32_t>(i), anchors[i], player);
}

void EnemyRegistry::ProbeAnchor(std::int32_t index, const Anchor& anchor, Address player) {
  Logger::log(support::kInfo, "regprobe: anchor %d %s = 0x%llX", index, anchor.name, Hex(anchor.address));
  std::int32_t found = 0;
  for (std::uint64_t offset = 0; offset < kProbeEnd && found < kMaxProbePairs; offset += kProbeStep) {
    SlotPair pair;
    if (!ReadPlausiblePair(anchor.address + offset, pair)) continue;
    const std::int32_t strong = CountStrong(pair.begin, pair.slots(), player);
    Logger::log(support::kInfo, "regprobe:   %s+0x%llX: begin=0x%llX end=0x%llX slots=%zu strong8=%d", anchor.name,
                Hex(offset), Hex(pair.begin), Hex(pair.end), static_cast<std::size_t>(pair.slots()), strong);
    // Arrays without a valid character are logged but do not use up the limit of kMaxProbePairs,
    // and their slots are not dumped.
    if (strong < 1) continue;
    ++found;
    const std::size_t dump = static_cast<std::size_t>(std::min<std::uint64_t>(pair.slots(), kProbeDumpSlots));
    // Slots are dumped without validation, so a rejected character still shows the values that
    // ruled it out. Failed reads appear as 0, or as 255 for the team.
    for (std::size_t slot = 0; slot < dump; ++slot) {
      const Address character = SlotCharacter(pair.begin, slot);
      Address typeTable = 0;
      if (!ReadValue(character + L::kChrTypeTable, typeTable)) typeTable = 0;
      std::int32_t hp = 0;
      if (!ReadValue(character + L::kChrDataHp, hp)) hp = 0;
      // UsableMaxHp compares against the current HP, so it is asked only when that is at least 1;
      // otherwise the log shows 0.
      const std::int32_t max = hp < 1 ? 0 : UsableMaxHp(character, hp);
      std::uint8_t team = 255;
      if (!ReadValue(character + L::kChrTeam, team)) team = 255;
      float x = 0, y = 0, z = 0;
      const bool xRead = ReadValue(character + L::kChrDataPositionX, x);
      const bool yRead = ReadValue(character + L::kChrDataPositionY, y);
      const bool zRead = ReadValue(character + L::kChrDataPositionZ, z);
      if (!xRead) x = 0;
      if (!yRead) y = 0;
      if (!zRead) z = 0;
      const bool sane = xRead && yRead && zRead && IsSaneCoordinate(x) && IsSaneCoordinate(y) && IsSaneCoordinate(z);
      Logger::log(support::kInfo,
                  "regprobe:     slot %zu: chr=0x%llX vt=0x%llX hp=%d/%d team=%u pos=%s(%.1f, %.1f, %.1f)", slot,
                  Hex(character), Hex(typeTable), hp, max, static_cast<unsigned>(team), sane ? "" : "?",
                  static_cast<double>(x), static_cast<double>(y), static_cast<double>(z));
    }
  }
}

}  // namespace game
