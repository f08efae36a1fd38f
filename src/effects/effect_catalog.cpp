#include "effects/effect_catalog.hpp"

#include <array>

namespace effects {
namespace {

constexpr bool kTimed = true;
constexpr bool kExempt = true;
using K = EffectKind;
namespace g = group;

constexpr std::string_view kSpawnPrefix = "spawn_";

// clang-format off
constexpr std::array<CatalogEntry, 48> kTable{{
    {"hp1", "1 HP", K::kEffect, false, 0, false},
    {"hphalf", "Half HP", K::kEffect, false, 0, false},
    {"hpfull", "Full HP", K::kEffect, false, 0, false},
    {"damage20", "Damage 20%", K::kEffect, false, 0, false},
    {"heal20", "Heal 20%", K::kEffect, false, 0, false},
    {"kill", "Kill", K::kEffect, false, 0, false},
    {"ohko", "One Hit KO", K::kEffect, kTimed, 0, false},
    {"drainstamina", "Empty Stamina", K::kEffect, false, 0, false},
    {"restorestamina", "Restore Stamina", K::kEffect, false, 0, false},
    {"drainmp", "Empty FP", K::kEffect, false, 0, false},
    {"restoremp", "Restore FP", K::kEffect, false, 0, false},
    {"nostamina", "No Stamina", K::kEffect, kTimed, g::kStamina, false},
    {"nomp", "No FP", K::kEffect, kTimed, g::kFp, false},
    {"playerspeedinc", "Speed Up", K::kSpeedStep, kTimed, 0, kExempt},
    {"playerspeeddec", "Speed Down", K::kSpeedStep, kTimed, 0, kExempt},
    {"freeze", "Freeze Player", K::kEffect, kTimed, g::kMovement, false},
    {"animemode", "Anime Mode", K::kSpeedTakeover, kTimed, g::kAnimeMode | g::kMovement | g::kStamina, false},
    {"soulsadd", "Give Souls", K::kEffect, false, 0, false},
    {"soulssub", "Take Souls", K::kEffect, false, 0, false},
    {"soulsleak", "Soul Leak", K::kEffect, kTimed, 0, false},
    {"soulmagnet", "Soul Magnet", K::kEffect, kTimed, 0, false},
    {"curse", "Curse", K::kEffect, kTimed, 0, false},
    {"blessing", "Blessing", K::kEffect, kTimed, 0, false},
    {"playthrunuminc", "Increase Difficulty", K::kEffect, kTimed, g::kPlaythrough, false},
    {"playthrunumdec", "Decrease Difficulty", K::kEffect, kTimed, g::kPlaythrough, false},
    {"headsize_lg", "Big Head", K::kEffect, kTimed, 0, false},
    {"bodysize_lg", "Puffy Body", K::kEffect, kTimed, 0, false},
    {"noattack", "Pacifist", K::kEffect, kTimed, 0, false},
    {"clumsy", "Clumsy", K::kEffect, kTimed, g::kAttributes, false},
    {"infstamina", "Infinite Stamina", K::kEffect, kTimed, g::kStamina, false},
    {"infmp", "Infinite FP", K::kEffect, kTimed, g::kFp, false},
    {"infinventory", "Infinite Inventory", K::kEffect, kTimed, 0, false},
    {"invulnerable", "Invincibility", K::kEffect, kTimed, 0, false},
    {"invisible", "Invisibility", K::kEffect, kTimed, g::kInvisibility, false},
    {"gender", "Sex Change", K::kEffect, false, 0, false},
    {"credits", "Credits", K::kEffect, false, 0, false},
    {"killenemy", "Kill a Nearby Enemy", K::kEffect, false, 0, false},
    {"killenemies", "Kill Nearby Enemies", K::kEffect, false, 0, false},
    {"damageenemy", "Damage a Nearby Enemy", K::kEffect, false, 0, false},
    {"damageenemies", "Damage Nearby Enemies", K::kEffect, false, 0, false},
    {"healenemy", "Heal a Nearby Enemy", K::kEffect, false, 0, false},
    {"healenemies", "Heal Nearby Enemies", K::kEffect, false, 0, false},
    {"spawn_random", "Spawn Random Enemy", K::kSpawn, false, 0, false},
    // Not effects on the game, and not in the catalogue: the diagnostics and
    // stop-all (no display name: the overlay shows the code).
    {"sbprobe", "", K::kDiagnostic, false, 0, false},
    {"stateprobe", "", K::kDiagnostic, false, 0, false},
    {"regprobe", "", K::kDiagnostic, false, 0, false},
    {"stopall", "", K::kStopAll, false, 0, false},
    {"clearState", "", K::kStopAll, false, 0, false},
}};
// clang-format on

constexpr std::size_t kCatalogSize = 43;

// The catalogue's effects first, then only the rows that are not effects.
constexpr bool EffectsFirst() {
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    const bool effect = kTable[i].kind != K::kDiagnostic && kTable[i].kind != K::kStopAll;
    if (effect != (i < kCatalogSize)) return false;
  }
  return true;
}
static_assert(EffectsFirst());

}  // namespace

std::span<const CatalogEntry> EffectCatalog() { return std::span<const CatalogEntry>(kTable).first(kCatalogSize); }

std::span<const CatalogEntry> EffectTable() { return kTable; }

const CatalogEntry* FindEffect(std::string_view code) {
  for (const CatalogEntry& entry : EffectCatalog()) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

EffectKind KindOf(std::string_view code) {
  for (const CatalogEntry& entry : kTable) {
    if (entry.code == code) return entry.kind;
  }
  return code.starts_with(kSpawnPrefix) ? EffectKind::kSpawn : EffectKind::kEffect;
}

std::string DisplayName(std::string_view code) {
  const CatalogEntry* entry = FindEffect(code);
  return std::string(entry != nullptr ? entry->displayName : code);
}

std::string EffectLabel(std::string_view code, std::string_view viewer) {
  std::string label = DisplayName(code);
  if (!viewer.empty()) {
    label += " - ";
    label += viewer;
  }
  return label;
}

bool IsTimedEffect(std::string_view code) {
  const CatalogEntry* entry = FindEffect(code);
  return entry != nullptr && entry->timed;
}

std::uint32_t ConflictMask(std::string_view code) {
  const CatalogEntry* entry = FindEffect(code);
  return entry != nullptr ? entry->groups : 0;
}

bool IsConflictExempt(std::string_view code) {
  const CatalogEntry* entry = FindEffect(code);
  return entry != nullptr && entry->conflictExempt;
}

}  // namespace effects
