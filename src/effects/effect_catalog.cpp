#include "effects/effect_catalog.hpp"

#include <array>

#include "game/action_families.hpp"
#include "game/signatures.hpp"
#include "game/undo_targets.hpp"

namespace effects {
namespace {

constexpr bool kTimed = true;
constexpr bool kExempt = true;
using K = EffectKind;
namespace g = group;

constexpr std::string_view kSpawnPrefix = "spawn_";
constexpr std::string_view kSpawnRandom = "spawn_random";

// clang-format off
constexpr std::array<CatalogEntry, 48> kTable{{
    {"hp1", "1 HP", K::kEffect, false, 0, false, {game::ApplyHp1, nullptr, nullptr}},
    {"hphalf", "Half HP", K::kEffect, false, 0, false, {game::ApplyHpHalf, nullptr, nullptr}},
    {"hpfull", "Full HP", K::kEffect, false, 0, false, {game::ApplyHpFull, nullptr, nullptr}},
    {"damage20", "Damage 20%", K::kEffect, false, 0, false, {game::ApplyDamage20, nullptr, nullptr}},
    {"heal20", "Heal 20%", K::kEffect, false, 0, false, {game::ApplyHeal20, nullptr, nullptr}},
    {"kill", "Kill", K::kEffect, false, 0, false, {game::ApplyKill, nullptr, nullptr}},
    {"ohko", "One Hit KO", K::kEffect, kTimed, 0, false, {game::ApplyOhko, game::TickOhko, game::StopOhko, game::undo::kOhko}},
    {"drainstamina", "Empty Stamina", K::kEffect, false, 0, false, {game::ApplyDrainStamina, nullptr, nullptr}},
    {"restorestamina", "Restore Stamina", K::kEffect, false, 0, false, {game::ApplyRestoreStamina, nullptr, nullptr}},
    {"drainmp", "Empty FP", K::kEffect, false, 0, false, {game::ApplyDrainFp, nullptr, nullptr}},
    {"restoremp", "Restore FP", K::kEffect, false, 0, false, {game::ApplyRestoreFp, nullptr, nullptr}},
    {"nostamina", "No Stamina", K::kEffect, kTimed, g::kStamina, false, {game::ApplyNoStamina, game::TickNoStamina, nullptr}},
    {"nomp", "No FP", K::kEffect, kTimed, g::kFp, false, {game::ApplyNoFp, game::TickNoFp, nullptr}},
    {"playerspeedinc", "Speed Up", K::kSpeedStep, kTimed, 0, kExempt, {game::ApplySpeedUp, game::TickSpeed, game::StopSpeedUp}},
    {"playerspeeddec", "Speed Down", K::kSpeedStep, kTimed, 0, kExempt, {game::ApplySpeedDown, game::TickSpeed, game::StopSpeedDown}},
    {"freeze", "Freeze Player", K::kEffect, kTimed, g::kMovement, false, {game::ApplyFreeze, game::TickFreeze, game::StopFreeze}},
    {"animemode", "Anime Mode", K::kSpeedTakeover, kTimed, g::kAnimeMode | g::kMovement | g::kStamina, false, {game::ApplyAnimeMode, game::TickAnimeMode, game::StopAnimeMode, game::undo::kAnimeMode}},
    {"soulsadd", "Give Souls", K::kEffect, false, 0, false, {game::ApplySoulsAdd, nullptr, nullptr}},
    {"soulssub", "Take Souls", K::kEffect, false, 0, false, {game::ApplySoulsSub, nullptr, nullptr}},
    {"soulsleak", "Soul Leak", K::kEffect, kTimed, 0, false, {game::ApplySoulLeak, game::TickSoulLeak, nullptr}},
    {"soulmagnet", "Soul Magnet", K::kEffect, kTimed, 0, false, {game::ApplySoulMagnet, game::TickSoulMagnet, nullptr}},
    {"curse", "Curse", K::kEffect, kTimed, 0, false, {game::ApplyCurse, game::TickCurse, nullptr}},
    {"blessing", "Blessing", K::kEffect, kTimed, 0, false, {game::ApplyBlessing, game::TickBlessing, nullptr}},
    {"playthrunuminc", "Increase Difficulty", K::kEffect, kTimed, g::kPlaythrough, false, {game::ApplyPlaythroughUp, nullptr, game::StopPlaythrough, game::undo::kPlaythrough}},
    {"playthrunumdec", "Decrease Difficulty", K::kEffect, kTimed, g::kPlaythrough, false, {game::ApplyPlaythroughDown, nullptr, game::StopPlaythrough, game::undo::kPlaythrough}},
    {"headsize_lg", "Big Head", K::kEffect, kTimed, 0, false, {game::ApplyBigHead, nullptr, game::StopBigHead, game::undo::kBigHead}},
    {"bodysize_lg", "Puffy Body", K::kEffect, kTimed, 0, false, {game::ApplyPuffyBody, nullptr, game::StopPuffyBody, game::undo::kPuffyBody}},
    {"noattack", "Pacifist", K::kEffect, kTimed, 0, false, {game::ApplyNoAttack, game::TickNoAttack, game::StopNoAttack, game::undo::kNoAttack}},
    {"clumsy", "Clumsy", K::kEffect, kTimed, g::kAttributes, false, {game::ApplyClumsy, nullptr, game::StopClumsy, game::undo::kClumsy}},
    {"infstamina", "Infinite Stamina", K::kEffect, kTimed, g::kStamina, false, {game::ApplyInfStamina, nullptr, game::StopInfStamina, game::undo::kInfiniteStamina}},
    {"infmp", "Infinite FP", K::kEffect, kTimed, g::kFp, false, {game::ApplyInfFp, nullptr, game::StopInfFp, game::undo::kInfiniteFp}},
    {"infinventory", "Infinite Inventory", K::kEffect, kTimed, 0, false, {game::ApplyInfInventory, nullptr, game::StopInfInventory, game::undo::kInfiniteInventory}},
    {"invulnerable", "Invincibility", K::kEffect, kTimed, 0, false, {game::ApplyInvulnerable, nullptr, game::StopInvulnerable, game::undo::kInvulnerable}},
    {"invisible", "Invisibility", K::kEffect, kTimed, g::kInvisibility, false, {game::ApplyInvisible, nullptr, game::StopInvisible, game::undo::kInvisible}},
    {"gender", "Sex Change", K::kEffect, false, 0, false, {game::ApplyGender, nullptr, nullptr}},
    {"credits", "Credits", K::kEffect, false, 0, false, {game::ApplyCredits, nullptr, nullptr, {}, game::kNeedsGameState}},
    {"killenemy", "Kill a Nearby Enemy", K::kEffect, false, 0, false, {game::ApplyKillEnemy, nullptr, nullptr}},
    {"killenemies", "Kill Nearby Enemies", K::kEffect, false, 0, false, {game::ApplyKillEnemies, nullptr, nullptr}},
    {"damageenemy", "Damage a Nearby Enemy", K::kEffect, false, 0, false, {game::ApplyDamageEnemy, nullptr, nullptr}},
    {"damageenemies", "Damage Nearby Enemies", K::kEffect, false, 0, false, {game::ApplyDamageEnemies, nullptr, nullptr}},
    {"healenemy", "Heal a Nearby Enemy", K::kEffect, false, 0, false, {game::ApplyHealEnemy, nullptr, nullptr}},
    {"healenemies", "Heal Nearby Enemies", K::kEffect, false, 0, false, {game::ApplyHealEnemies, nullptr, nullptr}},
    {kSpawnRandom, "Spawn Random Enemy", K::kSpawn, false, 0, false, {game::ApplySpawn, nullptr, nullptr, {}, game::kNeedsCreateNpc}},
    // Not effects on the game, and not in the catalogue: the diagnostics and
    // stop-all (no display name: the overlay shows the code).
    {"sbprobe", "", K::kDiagnostic, false, 0, false, {game::ApplyStatusProbe, nullptr, nullptr}},
    {"stateprobe", "", K::kDiagnostic, false, 0, false, {game::ApplyStateProbe, nullptr, nullptr}},
    {"regprobe", "", K::kDiagnostic, false, 0, false, {game::ApplyRegistryProbe, nullptr, nullptr}},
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

const game::ActionSet* ActionsOf(std::string_view code) {
  for (const CatalogEntry& entry : kTable) {
    if (entry.code == code) return entry.actions.apply != nullptr ? &entry.actions : nullptr;
  }
  // Any other spawn code goes to the spawner, which knows its enemy types.
  if (code.starts_with(kSpawnPrefix)) return ActionsOf(kSpawnRandom);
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

bool SameOrGrouped(std::string_view code, std::string_view other) {
  return code == other || (ConflictMask(code) & ConflictMask(other)) != 0;
}

bool IsConflictExempt(std::string_view code) {
  const CatalogEntry* entry = FindEffect(code);
  return entry != nullptr && entry->conflictExempt;
}

}  // namespace effects
