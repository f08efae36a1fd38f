// The enemy registry against the stand-in game: where the character array is
// found and cached, who counts as a nearby enemy, and what kill, damage and
// heal write.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "game/accessors.hpp"
#include "game/enemy_registry.hpp"
#include "stand_in_game.hpp"
#include "support/log_capture.hpp"

namespace {

using game::Address;
using game::EnemyAction;
using Home = testbed::GameWorld::ArrayHome;

// Uppercase digits with no prefix or padding, the form the registry's log prints after "0x": 255
// becomes "FF". The cast makes the argument fit %llX whatever integer type Address is.
std::string Hex(Address value) {
  char text[32];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
  return text;
}

// Each test gets a new world, log and clock, so counts of log lines start at zero. A test builds
// the array through Add, runs the registry, then judges it by the character list and the captured
// log.
class EnemyRegistryTest : public ::testing::Test {
 protected:
  // Adds a character and gives its character data.
  Address Add(int team, float dist, int hp, int maxHp) {
    // The helper takes the team as an int for readable calls and narrows it to the byte the game
    // holds. The characters follow the player, so the first one added is entry 1.
    auto index = game.world().AddCharacter(static_cast<std::uint8_t>(team), dist, hp, maxHp);
    EXPECT_TRUE(index.has_value());
    return reinterpret_cast<Address>(game.world().Characters()[*index].data);
  }
  // An entry reads index:team:HP/maximum:distance. "1:6:0/100:5.0" is the first added character,
  // on team 6, dead, 5 m away; entry 0 is the player, and "?" stands for a position that cannot be
  // read.
  std::string List() { return game.Command("enemy list"); }
  // Points the registry pair at (home object + 0x1A0 of the world) directly.
  void PointWorldPairAt(const void* begin, const void* end) {
    // Writes begin at +0x1A0 and end at +0x1A8, eight bytes each. Just the two pointers are
    // stored, so the caller's buffer must live as long as the registry is asked about it.
    std::uint8_t* at = game.world().objects().worldChrManager + 0x1A0;
    std::memcpy(at, &begin, 8);
    std::memcpy(at + 8, &end, 8);
  }

  // Declared first so that it is already capturing while the members below are built and is still
  // there when they are destroyed.
  testing_support::LogCapture log;
  testing_support::StandInGame game;
  testing_support::ManualTicks ticks;
  // Takes its addresses and clock from the members above, so it must stay below them: members are
  // built in the order they are declared.
  game::EnemyRegistry registry{game.addresses(), ticks.source()};
};

TEST_F(EnemyRegistryTest, KillsEveryEnemyWithinTwentyMetres) {
  Add(6, 5, 100, 100);
  // Just inside the 20 m limit, while the next one at 25 m is outside it.
  Add(6, 19.9f, 100, 100);
  Add(6, 25, 100, 100);
  EXPECT_TRUE(registry.ApplyToEnemies(true, EnemyAction::Kill));
  // The third enemy keeps its 100 HP, and so does the player at distance 0.
  EXPECT_EQ(List(), "ok 0:1:500/500:0.0 1:6:0/100:5.0 2:6:0/100:19.9 3:6:100/100:25.0");
  // Kill is logged as mode 0. Two of the three enemies are candidates because the third is out of
  // range.
  EXPECT_EQ(log.Count("[INFO] enemies: mode=0 all=1 candidates=2 applied=2\n"), 1u) << log.Text();
  // The four slots are the player and three enemies; the player's slot does not count as strong.
  // The line appears once for the whole call.
  EXPECT_EQ(log.Count("[INFO] registry: resolved via world_chr_man+0x1A0 (slots=4, strong8=3)\n"), 1u) << log.Text();
  // The dead are no candidates: what is left is out of range.
  EXPECT_FALSE(registry.ApplyToEnemies(true, EnemyAction::Kill));
  EXPECT_EQ(log.Count("enemies:"), 1u) << "nothing is logged without a candidate";
}

TEST_F(EnemyRegistryTest, WhoIsNeverANearbyEnemy) {
  struct Case {
    const char* what;
    int team;
    int hp, maxHp;
    bool counted;
  };
  const Case cases[] = {
      {"team 6", 6, 100, 100, true},
      {"team 27", 27, 100, 100, true},
      {"HP 0", 6, 0, 100, false},
      {"HP above 9999999", 6, 10000000, 10000000, false},
      {"a friendly team", 5, 100, 100, false},
      {"a team of 65 or more", 65, 100, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    game.NewWorld();
    // A registry is recognised by slots that validate. Without this valid enemy, a case whose
    // character is rejected would leave the array unresolved and prove nothing about the
    // character.
    Add(6, 2, 50, 50);  // keeps the array resolvable
    // At 4 m, distance can never be the reason for a rejection.
    const Address character = Add(c.team, 4, c.hp, c.maxHp);
    game::EnemyCandidate found[8];
    const std::size_t n = registry.CollectCandidates(found, 8);
    bool listed = false;
    for (std::size_t i = 0; i < n; ++i) listed = listed || found[i].character == character;
    EXPECT_EQ(listed, c.counted);
    // The valid helper enemy is found in each case, so the count is 2 with the character under
    // test and 1 without it.
    EXPECT_EQ(n, c.counted ? 2u : 1u);
  }
  // The player's own character, even on an enemy team, is never a candidate.
  game.NewWorld();
  Add(6, 2, 50, 50);
  // Sets the team byte in the player's own data to an enemy team, so that the team check alone
  // would let the player through.
  game.world().objects().chrData[0x74] = 6;
  game::EnemyCandidate found[8];
  ASSERT_EQ(registry.CollectCandidates(found, 8), 1u);
  EXPECT_NE(found[0].character, game.addresses().PlayerChrData());
  // The single-character check refuses the player as well, not just the collecting loop.
  EXPECT_FALSE(registry.ValidateCharacter(game.addresses().PlayerChrData()));
}

// ApplyToEnemy works on one address, without range check or array lookup. What it does depends on
// the character's HP and maximum alone.
TEST_F(EnemyRegistryTest, KillDamageAndHealOfOneCharacter) {
  struct Case {
    EnemyAction mode;
    int hp, maxHp;
    bool done;
    int after;
  };
  // A step is a quarter of the maximum: 300/400 loses 100 and leaves 200, and 10/100 gains 25 and
  // becomes 35. Healing stops at the maximum, so 90 ends at 100, not 115. When the maximum is not
  // usable, damage halves the HP instead: 500 becomes 250, and 1 stays 1 since that way never
  // reaches 0. Healing has no such substitute and changes nothing.
  const Case cases[] = {
      {EnemyAction::Kill, 50, 100, true, 0},
      {EnemyAction::Damage, 100, 400, true, 0},      // damage can kill
      {EnemyAction::Damage, 300, 400, true, 200},
      {EnemyAction::Damage, 500, 400, true, 250},    // a maximum below HP does not count: half
      {EnemyAction::Damage, 1, 0, true, 1},          // without a maximum it never kills
      {EnemyAction::Damage, 0, 100, false, 0},       // the dead stay dead
      {EnemyAction::Heal, 10, 100, true, 35},
      {EnemyAction::Heal, 90, 100, true, 100},
      {EnemyAction::Heal, 10, 10000000, false, 10},  // an implausible maximum
      {EnemyAction::Heal, 10, 0, false, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + " " + std::to_string(c.hp) + "/" + std::to_string(c.maxHp));
    // The characters of earlier cases stay in the world; they do not matter because the call gets
    // this one's address.
    const Address character = Add(6, 1, c.hp, c.maxHp);
    EXPECT_EQ(game::EnemyRegistry::ApplyToEnemy(character, c.mode), c.done);
    // No case expects -1, so a value that was never read cannot pass.
    std::int32_t hp = -1;
    // Reads the current HP straight from the character data, past both the registry and the list
    // command.
    std::memcpy(&hp, reinterpret_cast<const void*>(character + 0xD8), sizeof hp);
    EXPECT_EQ(hp, c.after);
  }
}

TEST_F(EnemyRegistryTest, OneAtRandomOrAll) {
  // Three enemies at 2, 3 and 4 m. With 80 of 100 HP a heal has room to raise them, and a damage
  // step of 25 leaves them alive.
  for (int i = 0; i < 3; ++i) Add(6, 2.0f + static_cast<float>(i), 80, 100);
  // Which of the three is chosen is random, so the test checks the logged counts and not any one
  // character's HP.
  EXPECT_TRUE(registry.ApplyToEnemies(false, EnemyAction::Heal));
  EXPECT_TRUE(log.Has("[INFO] enemies: mode=2 all=0 candidates=3 applied=1\n")) << log.Text();
  EXPECT_TRUE(registry.ApplyToEnemies(true, EnemyAction::Damage));
  EXPECT_TRUE(log.Has("[INFO] enemies: mode=1 all=1 candidates=3 applied=3\n")) << log.Text();
}

TEST_F(EnemyRegistryTest, WithoutAnyReadablePositionEveryEnemyCountsOnceWarned) {
  Add(6, 5, 100, 100);
  // At 60 m this one would be out of range if positions could be read.
  Add(27, 60, 100, 100);
  Add(6, 1, 0, 100);  // dead: never
  // From here on the characters' positions cannot be read, and the list shows "?" for their
  // distance.
  game.Command("enemy nopos");
  game::EnemyCandidate found[8];
  ASSERT_EQ(registry.CollectCandidates(found, 8), 2u);
  // A range mark of -1 says the candidate was taken without a measured distance.
  EXPECT_EQ(found[0].rangeMark, -1.0f);
  EXPECT_TRUE(registry.ApplyToEnemies(true, EnemyAction::Damage));
  // Both living enemies lose a quarter of 100, the one at 60 m included; the dead one stays at 0.
  EXPECT_EQ(List(), "ok 0:1:500/500:0.0 1:6:75/100:? 2:27:75/100:? 3:6:0/100:?");
  // Whether or not the player's own position can be read.
  game.world().Unlink();
  EXPECT_TRUE(registry.ApplyToEnemies(true, EnemyAction::Heal));
  // Three passes over the array have run without a position by now: the collecting, the damage and
  // the heal. The warning came with just one of them.
  EXPECT_EQ(log.Count("[WARN] registry: no slot had a readable position - including validated targets WITHOUT the 20 m "
                      "range check (pos offset likely wrong; calibrate via regprobe)\n"),
            1u)
      << log.Text();
}

// The counterpart of the test above: here the enemy's position is readable and only the player's
// is missing. That must not trigger the rule that includes everyone, or a kill would reach across
// the whole map.
TEST_F(EnemyRegistryTest, WithoutThePlayersPositionNoEnemyIsNear) {
  Add(6, 5, 100, 100);
  game.world().Unlink();
  EXPECT_FALSE(registry.ApplyToEnemies(true, EnemyAction::Kill));
  EXPECT_EQ(List(), "ok 0:1:500/500:0.0 1:6:100/100:5.0");
  // A word from the warning about dropping the range check, which must not have been logged.
  EXPECT_FALSE(log.Has("WITHOUT"));
}

TEST_F(EnemyRegistryTest, FoundUnderEachAnchorWithinItsFirst0x600Bytes) {
  struct Case {
    Home home;
    std::size_t offset;
    const char* resolved;  // nullptr: not found
  };
  // 0x5F8 is the last eight-byte step below 0x600. The limit applies to where the pair begins,
  // since its end pointer already lies at 0x600.
  const Case cases[] = {
      {Home::ChrModules, 0x40, "chr_manager+0x40"},
      {Home::ChrInstance, 0x5F8, "world_chr_inner+0x5F8"},
      {Home::WorldChrManager, 0x1A0, "world_chr_man+0x1A0"},
      {Home::ChrInstance, 0x600, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    game.NewWorld();
    Add(6, 5, 100, 100);
    game.world().PlaceCharacterArray(c.home, c.offset);
    // A new registry has neither a cached location nor an earlier warning, so each case is
    // searched from the start and may log its own line.
    game::EnemyRegistry fresh(game.addresses(), ticks.source());
    EXPECT_EQ(fresh.ApplyToEnemies(true, EnemyAction::Kill), c.resolved != nullptr);
    if (c.resolved != nullptr) {
      // The two slots are the player and the one enemy, which is the only strong one.
      EXPECT_TRUE(log.Has(std::string("registry: resolved via ") + c.resolved + " (slots=2, strong8=1)\n")) << log.Text();
    } else {
      EXPECT_TRUE(log.Has("[WARN] registry: unresolved - see regprobe\n")) << log.Text();
    }
  }
}

TEST_F(EnemyRegistryTest, TheCacheFollowsTheArrayWhenItMoves) {
  Add(6, 5, 100, 100);
  // With a single enemy in range the random choice can only fall on it, which makes the HP at the
  // end predictable.
  ASSERT_TRUE(registry.ApplyToEnemies(false, EnemyAction::Damage));
  // The anchors are numbered as the probe lists them: 2 is world_chr_man and 0 is chr_manager.
  EXPECT_EQ(registry.cachedAnchor(), 2);
  EXPECT_EQ(registry.cachedOffset(), 0x1A0u);
  auto location = registry.ResolveRegistry();
  ASSERT_TRUE(location.has_value());
  // A search counts the strong slots and finds at least one, so a count of 0 marks a location that
  // came from the cache.
  EXPECT_EQ(location->strongCount, 0) << "taken from the cache";

  // A map change: the game rebuilds the array under another object.
  game.world().PlaceCharacterArray(Home::ChrModules, 0x100);
  ASSERT_TRUE(registry.ApplyToEnemies(false, EnemyAction::Damage));
  EXPECT_EQ(registry.cachedAnchor(), 0);
  EXPECT_EQ(registry.cachedOffset(), 0x100u);
  // The new place is found and cached without a second line.
  EXPECT_EQ(log.Count("registry: resolved via"), 1u) << log.Text();
  // Two steps of 25, one before and one after the move: 100, 75, 50.
  EXPECT_EQ(List(), "ok 0:1:500/500:0.0 1:6:50/100:5.0");
}

TEST_F(EnemyRegistryTest, AnArrayOf1024SlotsIsARegistryOneOf1025IsNot) {
  const Address enemy = Add(6, 5, 100, 100);
  // The same enemy fills each slot, so the content is equally good in both parts and only the
  // length decides.
  std::vector<Address> slots(1025, enemy);
  PointWorldPairAt(slots.data(), slots.data() + 1024);
  auto location = registry.ResolveRegistry();
  ASSERT_TRUE(location.has_value());
  EXPECT_EQ(location->slotCount, 1024u);
  // At most eight strong slots are counted, however long the array is.
  EXPECT_EQ(location->strongCount, 8);

  // The first registry has already cached this place, so the longer array is given to one that has
  // to judge it anew.
  game::EnemyRegistry fresh(game.addresses(), ticks.source());
  PointWorldPairAt(slots.data(), slots.data() + 1025);
  EXPECT_FALSE(fresh.ResolveRegistry().has_value());
  EXPECT_FALSE(fresh.ApplyToEnemies(true, EnemyAction::Kill));
}

TEST_F(EnemyRegistryTest, AnUnresolvedRegistryIsWarnedAtMostEveryTenSeconds) {
  // Only the player in the array: nothing validates.
  for (std::uint64_t step : {0u, 5000u, 5000u, 1u, 9000u}) {
    // The attempts fall at 0, 5000, 10000, 10001 and 19001 ms after the first. The warning comes
    // at 0 and at 10000; the next one would be due at 20000.
    ticks.now += step;
    EXPECT_FALSE(registry.ApplyToEnemies(true, EnemyAction::Kill));
  }
  EXPECT_EQ(log.Count("[WARN] registry: unresolved - see regprobe\n"), 2u) << log.Text();
}

TEST_F(EnemyRegistryTest, ProbeShowsTheAnchorsThePairsAndTheirFirstSlots) {
  const Address enemy = Add(6, 5, 100, 400);
  // Nothing has been resolved before, hence the cached anchor -1 in the output.
  registry.ProbeRegistry();
  const std::string world = Hex(reinterpret_cast<Address>(game.world().objects().worldChrManager));
  const std::string array = Hex(reinterpret_cast<Address>(game.world().objects().characterArray));
  const std::string player = Hex(reinterpret_cast<Address>(game.world().objects().chrData));
  // Two slots of eight bytes each: the player and the enemy.
  const std::string end = Hex(reinterpret_cast<Address>(game.world().objects().characterArray) + 16);
  for (const std::string& line : {
           std::string("[INFO] regprobe: 3 anchors, cached=(-1, +0x0)\n"),
           "[INFO] regprobe: anchor 2 world_chr_man = 0x" + world + "\n",
           "[INFO] regprobe:   world_chr_man+0x1A0: begin=0x" + array + " end=0x" + end + " slots=2 strong8=1\n",
           "[INFO] regprobe:     slot 0: chr=0x" + player + " vt=0x" +
               Hex(reinterpret_cast<Address>(game.world().objects().chrTypeTable)) +
               " hp=500/500 team=1 pos=(120.5, -33.2, 7.0)\n",
           "[INFO] regprobe:     slot 1: chr=0x" + Hex(enemy) + " vt=0x" +
               Hex(reinterpret_cast<Address>(game.world().objects().npcTypeTable)) +
               " hp=100/400 team=6 pos=(125.5, -33.2, 7.0)\n",
       }) {
    EXPECT_TRUE(log.Has(line)) << line << log.Text();
  }
  // The pair after it (end and capacity) is plausible but holds no character.
  EXPECT_TRUE(log.Has("world_chr_man+0x1A8: begin=0x" + end)) << log.Text();
  // With the player unlinked one anchor remains. The cache still reads -1, so probing twice has
  // not filled it.
  game.world().Unlink();
  registry.ProbeRegistry();
  EXPECT_TRUE(log.Has("[INFO] regprobe: 1 anchors, cached=(-1, +0x0)\n"));
}

}  // namespace
