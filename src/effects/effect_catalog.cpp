#include "effects/effect_catalog.hpp"

#include <array>

namespace effects {
namespace {

constexpr bool kTimed = true;
constexpr bool kExempt = true;

constexpr std::array<CatalogEntry, 43> kCatalog{{
    {"hp1", "1 HP"},
    {"hphalf", "Half HP"},
    {"hpfull", "Full HP"},
    {"damage20", "Damage 20%"},
    {"heal20", "Heal 20%"},
    {"kill", "Kill"},
    {"ohko", "One Hit KO", kTimed},
    {"drainstamina", "Empty Stamina"},
    {"restorestamina", "Restore Stamina"},
    {"drainmp", "Empty FP"},
    {"restoremp", "Restore FP"},
    {"nostamina", "No Stamina", kTimed, 0x20},
    {"nomp", "No FP", kTimed, 0x40},
    {"playerspeedinc", "Speed Up", kTimed, 0, kExempt},
    {"playerspeeddec", "Speed Down", kTimed, 0, kExempt},
    {"freeze", "Freeze Player", kTimed, 0x10},
    {"animemode", "Anime Mode", kTimed, 0x34},
    {"soulsadd", "Give Souls"},
    {"soulssub", "Take Souls"},
    {"soulsleak", "Soul Leak", kTimed},
    {"soulmagnet", "Soul Magnet", kTimed},
    {"curse", "Curse", kTimed},
    {"blessing", "Blessing", kTimed},
    {"playthrunuminc", "Increase Difficulty", kTimed, 0x01},
    {"playthrunumdec", "Decrease Difficulty", kTimed, 0x01},
    {"headsize_lg", "Big Head", kTimed},
    {"bodysize_lg", "Puffy Body", kTimed},
    {"noattack", "Pacifist", kTimed},
    {"clumsy", "Clumsy", kTimed, 0x08},
    {"infstamina", "Infinite Stamina", kTimed, 0x20},
    {"infmp", "Infinite FP", kTimed, 0x40},
    {"infinventory", "Infinite Inventory", kTimed},
    {"invulnerable", "Invincibility", kTimed},
    {"invisible", "Invisibility", kTimed, 0x02},
    {"gender", "Sex Change"},
    {"credits", "Credits"},
    {"killenemy", "Kill a Nearby Enemy"},
    {"killenemies", "Kill Nearby Enemies"},
    {"damageenemy", "Damage a Nearby Enemy"},
    {"damageenemies", "Damage Nearby Enemies"},
    {"healenemy", "Heal a Nearby Enemy"},
    {"healenemies", "Heal Nearby Enemies"},
    {"spawn_random", "Spawn Random Enemy"},
}};

}  // namespace

std::span<const CatalogEntry> EffectCatalog() { return kCatalog; }

const CatalogEntry* FindEffect(std::string_view code) {
  for (const CatalogEntry& entry : kCatalog) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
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
