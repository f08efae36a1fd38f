// Enemy spawning against the stand-in game, whose CreateNpc is real code in
// the image mapped as the main module: the roster's rows, the key order, the
// spacing, the warnings, and a fault inside the game's function.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "effects/effect_catalog.hpp"
#include "game/effect_actions.hpp"
#include "game/enemy_spawn.hpp"
#include "game/spawn_roster.hpp"
#include "stand_in_game.hpp"
#include "support/log_capture.hpp"

namespace {

using game::Address;

// The form in which the spawn log prints addresses: capital digits, no prefix, no padding.
std::string Hex(Address value) {
  char text[32];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
  return text;
}

// The format must take name, npc, think, chr and then the count, in this order. A format that ends
// after chr is fine, since snprintf ignores arguments left over; the probe test relies on that and
// passes 0.
std::string Line(const char* format, const game::SpawnRosterEntry& row, std::size_t count) {
  char text[256];
  std::snprintf(text, sizeof text, format, row.name, row.npc, row.think, row.chr, count);
  return text;
}

// The roster row a spawned character was made from.
const game::SpawnRosterEntry* RowOf(const testbed::GameWorld::Character& made) {
  // The first match wins. The start map's rows come first in the roster, so a character made from
  // one of them is never attributed to a later map.
  for (const game::SpawnRosterEntry& row : game::SpawnRoster()) {
    if (row.npc == made.npc && row.think == made.think && row.chr == made.chr) return &row;
  }
  // No row has these three numbers together, so the character did not come from the roster.
  return nullptr;
}

// Checks the table itself, without a game: rows of one map stand together, no field is empty, and
// no key can be confused with another one read in the opposite byte order.
TEST(SpawnRoster, HasItsFormAndTheStartMap) {
  const auto roster = game::SpawnRoster();
  ASSERT_EQ(roster.size(), 168u);
  std::map<std::uint32_t, std::size_t> perKey;
  std::set<std::uint32_t> closed;  // keys whose group has ended
  std::uint32_t current = 0;
  for (const game::SpawnRosterEntry& row : roster) {
    // A changed key ends the group before it. With the keys A, A, B, A the second change closes B
    // and finds A already closed, which is the failure reported here. The starting value 0 means
    // no group yet and is never put among the closed ones.
    if (row.mapKey != current) {
      EXPECT_EQ(closed.count(row.mapKey), 0u) << std::hex << row.mapKey << " is not grouped";
      if (current != 0) closed.insert(current);
      current = row.mapKey;
    }
    ++perKey[row.mapKey];
    EXPECT_NE(row.mapKey, 0u);
    EXPECT_GT(row.npc, 0);
    EXPECT_GT(row.think, 0);
    EXPECT_GT(row.chr, 0);
    ASSERT_NE(row.name, nullptr);
    EXPECT_GT(std::strlen(row.name), 0u);
  }
  EXPECT_EQ(perKey.size(), 15u);
  // The minimum starts at the number of rows, which no map can exceed, and the maximum at 0.
  std::size_t fewest = 168, most = 0;
  for (const auto& [key, count] : perKey) {
    fewest = std::min(fewest, count);
    most = std::max(most, count);
    // A key equal to its own swap fails here too, because it finds itself. count() is used since
    // the index operator would add entries during the loop.
    EXPECT_EQ(perKey.count(game::ByteSwap32(key)), 0u) << "a key that is another's swap would be ambiguous";
  }
  EXPECT_EQ(fewest, 1u);
  EXPECT_EQ(most, 21u);
  // A missing start map would be inserted here with 0 and fail the comparison. The size was
  // checked above, before that could change it.
  EXPECT_EQ(perKey[testbed::GameWorld::kStartMap], 21u) << "the stand-in game starts on a map with residents";
}

// The spawner takes its addresses and clock from the members declared above it. The clock moves
// only when a test moves it, so spacing and warning intervals are exact to the millisecond.
class EnemySpawnTest : public ::testing::Test {
 protected:
  // Moves the clock first and then tries once. The result is 0 for a spawn, 1 when nothing was
  // spawned this time, and 2 for a code that is not a spawn code.
  std::int32_t Spawn(std::uint64_t advanceMs = 0) {
    ticks.now += advanceMs;
    return spawner.SpawnEnemy("spawn_random");
  }
  Address Block() { return reinterpret_cast<Address>(game.world().objects().spawnBlock); }

  testing_support::LogCapture log;
  testing_support::StandInGame game;
  testing_support::ManualTicks ticks;
  game::EnemySpawner spawner{game.addresses(), ticks.source()};
};

TEST_F(EnemySpawnTest, SpawnsAResidentOfTheMapThroughTheGamesOwnFunction) {
  ASSERT_EQ(Spawn(), 0) << log.Text();
  EXPECT_EQ(game.world().Spawns(), 1u);
  EXPECT_EQ(spawner.createNpc(), game.Label(testbed::kCreateNpc));
  const auto characters = game.world().Characters();
  // The player and the new character, which is therefore at index 1.
  ASSERT_EQ(characters.size(), 2u);
  const game::SpawnRosterEntry* row = RowOf(characters[1]);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->mapKey, testbed::GameWorld::kStartMap);
  // The 3.0 m are the distance written into the block, so the function really worked from that
  // block.
  EXPECT_EQ(game.Command("enemy list"), "ok 0:1:500/500:0.0 1:6:300/300:3.0");
  // The block keeps what was written into it.
  const std::uint8_t* block = game.world().objects().spawnBlock;
  // memcpy reads the fields at their raw offsets without assuming alignment. The three floats from
  // 0x1B4 are one vector of 12 bytes.
  std::int32_t think = 0, npc = 0, chr = 0;
  float dist[3] = {};
  std::memcpy(&think, block + 0x124, 4);
  std::memcpy(&npc, block + 0x128, 4);
  std::memcpy(&chr, block + 0x1B0, 4);
  std::memcpy(dist, block + 0x1B4, 12);
  EXPECT_EQ(think, row->think);
  EXPECT_EQ(npc, row->npc);
  EXPECT_EQ(chr, row->chr);
  // The character is placed 3 m away along the first axis and 0 along the others.
  EXPECT_EQ(dist[0], 3.0f);
  EXPECT_EQ(dist[1], 0.0f);
  EXPECT_EQ(dist[2], 0.0f);

  EXPECT_TRUE(log.Has("[INFO] spawn: CreateNpc resolved at " + Hex(spawner.createNpc()) + "\n"));
  EXPECT_TRUE(log.Has("[INFO] spawn: map raw=0A000000 key=0A000000 (order 1)\n"));
  EXPECT_TRUE(log.Has(Line("[INFO] spawn: created %s (npc=%d think=%d chr=%d, %zu resident types)\n", *row, 21)))
      << log.Text();
  EXPECT_EQ(spawner.keyOrder(), game::kKeyOrderAsRead);
}

TEST_F(EnemySpawnTest, SpacesSuccessfulSpawnsBy750Milliseconds) {
  // The attempts that follow come 500, 749 and 750 ms after this spawn. Only the last succeeds,
  // which shows that a refused attempt does not start the interval again.
  ASSERT_EQ(Spawn(), 0);
  EXPECT_EQ(Spawn(500), 1);
  EXPECT_EQ(Spawn(249), 1);
  EXPECT_EQ(Spawn(1), 0);
  // A failed attempt does not delay the next one.
  game.Command("map 0");
  // 800 ms are more than the spacing, so the missing map is the reason for this refusal.
  EXPECT_EQ(Spawn(800), 1);
  game.Command("map 0A000000");
  EXPECT_EQ(Spawn(1), 0);
  // The first spawn, the one at 750 ms and the one after the map came back.
  EXPECT_EQ(game.world().Spawns(), 3u);
}

TEST_F(EnemySpawnTest, AMapWithoutResidentsIsWarnedAtMostEveryTenSeconds) {
  game.Command("map 12345678");
  // The attempts fall at 0, 1000, 9999, 10000 and 10001 ms, and the warnings at 0 and 10000.
  for (std::uint64_t step : {0u, 1000u, 8999u, 1u, 1u}) EXPECT_EQ(Spawn(step), 1);
  EXPECT_EQ(log.Count("[WARN] spawn: no resident roster for map 12345678 - see regprobe\n"), 2u) << log.Text();
  // Neither reading of the key matched a row, so nothing was learned about the byte order.
  EXPECT_EQ(spawner.keyOrder(), game::kKeyOrderUndecided);
  EXPECT_EQ(game.world().Spawns(), 0u);
}

TEST_F(EnemySpawnTest, KeysThatMatchOnlyByteSwappedSwapFromThenOn) {
  // The game now holds 0000000C. No row has that key, but its swap 0C000000 does, and that match
  // settles the order.
  game.world().SetMap(game::ByteSwap32(0x0C000000));
  ASSERT_EQ(Spawn(), 0);
  EXPECT_EQ(spawner.keyOrder(), game::kKeyOrderSwapped);
  EXPECT_TRUE(log.Has("[INFO] spawn: map raw=0000000C key=0C000000 (order 2)\n")) << log.Text();
  EXPECT_TRUE(log.Has(", 14 resident types)\n"));

  game.world().SetMap(game::ByteSwap32(0x14000000));
  // 750 ms satisfy the spacing. This map has a single resident, so the random choice is certain
  // and the whole log line can be compared.
  ASSERT_EQ(Spawn(750), 0);
  EXPECT_TRUE(log.Has("[INFO] spawn: created The Lantern Keeper (npc=20003480 think=200034801 chr=3480, 1 resident types)\n"))
      << log.Text();
  // The order stays: a key as read no longer matches.
  game.world().SetMap(0x0A000000);
  // With the order settled as swapped, 0A000000 is looked up as 0000000A, which has no row.
  EXPECT_EQ(Spawn(750), 1);
  // The order is logged when it is decided and not again for the later maps.
  EXPECT_EQ(log.Count("(order"), 1u);
}

TEST_F(EnemySpawnTest, OnlySpawnRandomIsASpawnCode) {
  // A different ending, no ending, a trailing blank and a capital letter: the code has to match
  // exactly.
  for (const char* code : {"spawn_boss", "spawn_", "spawn_random ", "spawn_Random"}) {
    EXPECT_EQ(spawner.SpawnEnemy(code), 2) << code;
  }
  game::EffectActions actions(game.addresses(), effects::ActionsOf, ticks.source());
  // The same results come back through the layer that carries out effects.
  EXPECT_EQ(actions.Apply("spawn_boss", 1), 2);
  EXPECT_EQ(actions.Apply("spawn_random", 1), 0);
  EXPECT_EQ(game.world().Spawns(), 1u);
}

TEST_F(EnemySpawnTest, AFaultInsideCreateNpcIsCaughtLoggedAndNotApplied) {
  std::string error;
  ASSERT_TRUE(game.world().SetNpcMisbehaviour(testbed::NpcMisbehaviour::Fault, error)) << error;
  EXPECT_EQ(Spawn(), 1);
  // Just 1 ms later, yet the function is called again: a fault neither starts the spacing nor
  // limits its own log line, hence two lines below.
  EXPECT_EQ(Spawn(1), 1);
  EXPECT_EQ(log.Count("[ERROR] spawn: CreateNpc call faulted (block=" + Hex(Block()) + ")\n"), 2u) << log.Text();
  EXPECT_EQ(game.world().Spawns(), 0u);
  EXPECT_FALSE(log.Has("spawn: created"));
  // The game and the bridge go on; the failure did not start the spacing.
  ASSERT_TRUE(game.world().SetNpcMisbehaviour(testbed::NpcMisbehaviour::Off, error)) << error;
  // Another 1 ms on, and the spawn succeeds.
  EXPECT_EQ(Spawn(1), 0);
  EXPECT_EQ(game.world().Spawns(), 1u);
}

TEST_F(EnemySpawnTest, WithoutCreateNpcItsBlockOrAMapNothingIsSpawned) {
  // The game's function is not where the signature says: looked for on every attempt.
  auto spoil = [&] {
    // Toggles the first four bytes of the function, so the search no longer recognises it. A
    // second call toggles them back.
    game.image().PatchCode([&] { testbed::TogglePacking(game.image().At(testbed::kCreateNpc), game.image().At(testbed::kCreateNpc) + 4); });
  };
  spoil();
  EXPECT_EQ(Spawn(), 1);
  EXPECT_EQ(Spawn(1), 1);
  // Two attempts 1 ms apart both warn: this message has no ten second limit.
  EXPECT_EQ(log.Count("[WARN] spawn: CreateNpc AOB not found\n"), 2u);
  spoil();

  // No spawn block.
  const void* none = nullptr;
  // The world object holds the pointer to the block at +0x3018. It is saved, set to null for one
  // attempt and put back, so that the next step fails for its own reason.
  std::uint8_t* world = game.world().objects().worldChrManager;
  void* block = nullptr;
  std::memcpy(&block, world + 0x3018, 8);
  std::memcpy(world + 0x3018, &none, 8);
  EXPECT_EQ(Spawn(1), 1);
  std::memcpy(world + 0x3018, &block, 8);

  // No map loaded.
  game.world().SetMap(0);
  EXPECT_EQ(Spawn(1), 1);
  EXPECT_TRUE(log.Has("[WARN] spawn: no resident roster for map 00000000 - see regprobe\n"));

  // No main module at all, on a link that has not found CreateNpc (the
  // game's above has: it keeps what it found).
  platform::standin::SetMainModule(nullptr);
  // Takes over the anchors already found, so world and map are known to it and only the function
  // is missing.
  game::GameLink fresh;
  fresh.Adopt(game.Anchors());
  const game::GameAddresses addresses(fresh);
  game::EnemySpawner unresolved(addresses, ticks.source());
  // A map with residents again, so that the missing map of the step before cannot be the cause.
  game.world().SetMap(0x0A000000);
  EXPECT_EQ(unresolved.SpawnEnemy("spawn_random"), 1);
  EXPECT_EQ(game.world().Spawns(), 0u);
}

TEST_F(EnemySpawnTest, ProbeShowsTheFunctionTheMapItsResidentsAndTheBlock) {
  // The first probe runs before any spawn. It shows the function and the order as still unknown,
  // then settles the order itself by looking up the map.
  spawner.ProbeSpawn();
  const auto roster = game::SpawnRoster();
  for (const std::string& line : {
           std::string("[INFO] spawnprobe: CreateNpc=0 map_order=0\n"),
           std::string("[INFO] spawnprobe: map raw=0A000000 bswap=0000000A\n"),
           std::string("[INFO] spawn: map raw=0A000000 key=0A000000 (order 1)\n"),
           std::string("[INFO] spawnprobe: 21 resident spawn types for this map\n"),
           Line("[INFO] spawnprobe:   [0] %s (npc=%d think=%d chr=%d)\n", roster[0], 0),
           "[INFO] spawnprobe: block at " + Hex(Block()) + "\n",
           std::string("[INFO] spawnprobe: block { think=0 npc=0 chr=0 dist=(0.00, 0.00, 0.00) }\n"),
       }) {
    EXPECT_TRUE(log.Has(line)) << line << log.Text();
  }
  // Rows are numbered from 0, so 21 residents end at [20].
  EXPECT_TRUE(log.Has("spawnprobe:   [20] "));
  EXPECT_FALSE(log.Has("spawnprobe:   [21] "));
  ASSERT_EQ(Spawn(), 0);
  game.world().SetMap(0);
  // After a spawn the probe shows the function's address and the settled order. The block still
  // holds the last distance although no map is loaded.
  spawner.ProbeSpawn();
  EXPECT_TRUE(log.Has("[INFO] spawnprobe: CreateNpc=" + Hex(spawner.createNpc()) + " map_order=1\n"));
  EXPECT_TRUE(log.Has("[INFO] spawnprobe: 0 resident spawn types for this map\n"));
  EXPECT_TRUE(log.Has("dist=(3.00, 0.00, 0.00) }\n"));
}

}  // namespace
