// The effect catalogue: one table with the codes, names, timed codes, conflict
// groups and the exempt speed codes.
#include "effects/effect_catalog.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace effects;

TEST(EffectCatalogTest, FortyThreeCodesTwentyTwoTimedTenInGroupsTwoExempt) {
  auto catalog = EffectCatalog();
  ASSERT_EQ(catalog.size(), 43u);
  std::set<std::string_view> codes;
  int timed = 0, grouped = 0, exempt = 0;
  for (const CatalogEntry& e : catalog) {
    EXPECT_TRUE(codes.insert(e.code).second) << "twice: " << e.code;
    EXPECT_FALSE(e.displayName.empty()) << e.code;
    timed += e.timed ? 1 : 0;
    grouped += e.groups != 0 ? 1 : 0;
    exempt += e.conflictExempt ? 1 : 0;
    // Only timed effects run long enough to clash.
    if (e.groups != 0 || e.conflictExempt) {
      EXPECT_TRUE(e.timed) << e.code;
    }
  }
  EXPECT_EQ(timed, 22);
  EXPECT_EQ(grouped, 10);
  EXPECT_EQ(exempt, 2);
  EXPECT_EQ(catalog.front().code, "hp1");
  EXPECT_EQ(catalog[32].code, "invulnerable");
  EXPECT_EQ(catalog.back().code, "spawn_random");
}

// The codes that are not plain effects are kinds in the one table; dispatch
// and the engine ask for the kind, never for a code.
TEST(EffectCatalogTest, SpecialCodesAreKindsOfTheTable) {
  using K = effects::EffectKind;
  const std::pair<const char*, K> cases[] = {
      {"stopall", K::kStopAll},          {"clearState", K::kStopAll},     {"sbprobe", K::kDiagnostic},
      {"regprobe", K::kDiagnostic},      {"stateprobe", K::kDiagnostic},  {"spawn_random", K::kSpawn},
      {"spawn_boss", K::kSpawn},         {"spawn_", K::kSpawn},           {"spawn", K::kEffect},
      {"animemode", K::kSpeedTakeover},  {"playerspeedinc", K::kSpeedStep}, {"playerspeeddec", K::kSpeedStep},
      {"StopAll", K::kEffect},           {"hp1", K::kEffect},             {"moonjump", K::kEffect},
  };
  for (const auto& [code, kind] : cases) EXPECT_EQ(effects::KindOf(code), kind) << code;
  // The catalogue is the table's first rows; the rest are not in it.
  const auto table = effects::EffectTable();
  ASSERT_EQ(table.size(), 48u);
  EXPECT_EQ(table.data(), EffectCatalog().data());
  for (const CatalogEntry& e : table.subspan(EffectCatalog().size())) {
    EXPECT_EQ(FindEffect(e.code), nullptr) << e.code;
    EXPECT_EQ(DisplayName(e.code), e.code);
  }
}

TEST(EffectCatalogTest, LookupsByCode) {
  struct Row {
    const char* code;
    const char* name;
    bool timed;
    std::uint32_t mask;
    bool exempt;
  };
  const Row rows[] = {
      {"hp1", "1 HP", false, 0, false},
      {"ohko", "One Hit KO", true, 0, false},
      {"playerspeedinc", "Speed Up", true, 0, true},
      {"playerspeeddec", "Speed Down", true, 0, true},
      {"animemode", "Anime Mode", true, 0x34, false},
      {"freeze", "Freeze Player", true, 0x10, false},
      {"infstamina", "Infinite Stamina", true, 0x20, false},
      {"nostamina", "No Stamina", true, 0x20, false},
      {"infmp", "Infinite FP", true, 0x40, false},
      {"nomp", "No FP", true, 0x40, false},
      {"clumsy", "Clumsy", true, 0x08, false},
      {"invisible", "Invisibility", true, 0x02, false},
      {"playthrunuminc", "Increase Difficulty", true, 0x01, false},
      {"playthrunumdec", "Decrease Difficulty", true, 0x01, false},
      {"invulnerable", "Invincibility", true, 0, false},
      {"soulsadd", "Give Souls", false, 0, false},
      {"spawn_random", "Spawn Random Enemy", false, 0, false},
      // Not catalogued: shown by their code, never timed, never in a group.
      {"sbprobe", "sbprobe", false, 0, false},
      {"HP1", "HP1", false, 0, false},
      {"", "", false, 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(DisplayName(r.code), r.name);
    EXPECT_EQ(IsTimedEffect(r.code), r.timed);
    EXPECT_EQ(ConflictMask(r.code), r.mask);
    EXPECT_EQ(IsConflictExempt(r.code), r.exempt);
  }
  EXPECT_EQ(EffectLabel("invulnerable", "ann"), "Invincibility - ann");
  EXPECT_EQ(EffectLabel("invulnerable", ""), "Invincibility");
  EXPECT_EQ(EffectLabel("sbprobe", "bob"), "sbprobe - bob");
}

// Every catalogued code has its start in the table, and only timed effects
// have an undo.
TEST(EffectCatalogTest, EveryEffectHasItsActionsAndOnlyTimedOnesAnUndo) {
  for (const CatalogEntry& e : EffectCatalog()) {
    EXPECT_NE(e.actions.apply, nullptr) << e.code << " has no start";
    if (e.actions.stop != nullptr) {
      EXPECT_TRUE(e.timed) << e.code << " is undone but not timed";
    }
  }
}

}  // namespace
