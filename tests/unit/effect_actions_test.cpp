// The effect actions against the stand-in game's memory: every code's start
// and stop (the shared catalogue cases, one test per family), the per-pass
// refreshes, saved values that wait for their write-back, the frame tick and
// the diagnostics.
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "actions_check/catalogue_cases.hpp"
#include "core/bridge_root.hpp"
#include "effects/effect_catalog.hpp"
#include "game/accessors.hpp"
#include "game/effect_actions.hpp"
#include "stand_in_game.hpp"
#include "support/log_capture.hpp"

namespace {

using testing_support::StandInGame;

catalogue::EffectCalls CallsOf(game::EffectActions& actions) {
  return {[&](std::string_view code, std::int32_t quantity) { return actions.Apply(code, quantity); },
          [&](std::string_view code) { return actions.Stop(code); }};
}

std::vector<std::string> Families() {
  std::vector<std::string> families;
  for (const catalogue::Case& c : catalogue::Cases()) {
    if (families.empty() || families.back() != c.family) families.push_back(c.family);
  }
  return families;
}

class CatalogueFamily : public ::testing::TestWithParam<std::string> {
 protected:
  testing_support::LogCapture log;
  StandInGame game;
};

TEST_P(CatalogueFamily, StartChangesExactlyItsValuesAndStopRestoresThem) {
  int cases = 0;
  for (const catalogue::Case& c : catalogue::Cases()) {
    if (c.family != GetParam()) continue;
    ++cases;
    game.NewWorld();
    game::EffectActions actions{game.addresses(), effects::ActionsOf};
    for (const std::string& failure : catalogue::Run(game.world(), CallsOf(actions), c)) {
      ADD_FAILURE() << catalogue::Describe(c) << ": " << failure;
    }
  }
  EXPECT_GT(cases, 0);
}

INSTANTIATE_TEST_SUITE_P(, CatalogueFamily, ::testing::ValuesIn(Families()), [](const auto& p) {
  std::string name;
  for (char ch : p.param) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

TEST(EffectActionTable, EveryCodeFindsItsActionsAndTheTimedOnesHaveTheirParts) {
  // What the timed-effect pass relies on: a refresh where the game undoes the
  // effect by itself, a stop where the start changed something lasting.
  const std::set<std::string_view> refreshed = {"ohko",   "nostamina", "nomp",       "noattack", "playerspeedinc",
                                                "playerspeeddec", "freeze", "animemode", "soulsleak", "soulmagnet",
                                                "curse",  "blessing"};
  const std::set<std::string_view> undone = {"ohko",      "playerspeedinc", "playerspeeddec", "freeze",
                                             "animemode", "playthrunuminc", "playthrunumdec", "headsize_lg",
                                             "bodysize_lg", "noattack",     "clumsy",         "infstamina",
                                             "infmp",     "infinventory",   "invulnerable",   "invisible"};
  std::size_t withActions = 0;
  for (const effects::CatalogEntry& row : effects::EffectTable()) {
    const game::ActionSet* actions = effects::ActionsOf(row.code);
    if (row.kind == effects::EffectKind::kStopAll) {
      EXPECT_EQ(actions, nullptr) << row.code;
      continue;
    }
    ASSERT_NE(actions, nullptr) << row.code;
    ++withActions;
    EXPECT_EQ(actions->tick != nullptr, refreshed.count(row.code) == 1) << row.code;
    EXPECT_EQ(actions->stop != nullptr, undone.count(row.code) == 1) << row.code;
  }
  EXPECT_EQ(withActions, 46u);  // the 43 catalogue codes and the three diagnostics
  // Any spawn code goes to the spawner; any other unknown code has none.
  EXPECT_EQ(effects::ActionsOf("spawn_boss"), effects::ActionsOf("spawn_random"));
  EXPECT_EQ(effects::ActionsOf("moonjump"), nullptr);
  EXPECT_EQ(effects::ActionsOf("HP1"), nullptr);
}

class EffectActionsTest : public ::testing::Test {
 protected:
  std::string Value(const std::string& key) { return game.Value(key); }
  void Set(const std::string& key, const std::string& value) { game.Set(key, value); }

  testing_support::LogCapture log;
  StandInGame game;
  game::EffectActions actions{game.addresses(), effects::ActionsOf};
};

TEST_F(EffectActionsTest, PassesOfTheTimedEffects) {
  struct Case {
    const char* what;
    const char* code;
    std::vector<catalogue::Setting> setup;
    std::function<void(StandInGame&)> between;  // what the game does between passes
    const char* key;
    std::vector<const char*> afterEachPass;
  };
  auto set = [](const char* key, const char* value) {
    return [key, value](StandInGame& g) { g.Set(key, value); };
  };
  const Case cases[] = {
      {"soul leak carries the fraction", "soulsleak", {{"souls", "500"}}, nullptr, "souls", {"500", "499", "499"}},
      {"soul leak takes a tenth of a percent", "soulsleak", {{"souls", "100000"}}, nullptr, "souls",
       {"99900", "99801", "99701"}},
      {"soul leak stops at no souls", "soulsleak", {{"souls", "0"}}, nullptr, "souls", {"0", "0"}},
      {"soul magnet at playthrough 0", "soulmagnet", {{"playthrough", "0"}}, nullptr, "souls", {"1025", "1050"}},
      {"soul magnet at playthrough 7", "soulmagnet", {{"playthrough", "7"}}, nullptr, "souls", {"1200", "1400"}},
      {"soul magnet beyond 7 stays at 200", "soulmagnet", {{"playthrough", "8"}}, nullptr, "souls", {"1200"}},
      {"soul magnet stops at 999999999", "soulmagnet", {{"souls", "999999990"}}, nullptr, "souls",
       {"999999999", "999999999"}},
      {"curse carries half points", "curse", {}, nullptr, "hp", {"498", "495", "493"}},
      {"curse never kills", "curse", {{"hp", "3"}}, nullptr, "hp", {"1", "1"}},
      {"curse leaves 1 HP alone", "curse", {{"hp", "1"}}, nullptr, "hp", {"1"}},
      {"blessing refills", "blessing", {{"hp", "100"}}, nullptr, "hp", {"102", "105", "107"}},
      {"blessing stops at the maximum HP", "blessing", {{"hp", "499"}}, nullptr, "hp", {"500", "500"}},
      {"blessing caps at the maximum, not the base", "blessing", {{"maxhp", "300"}, {"hp", "299"}}, nullptr, "hp",
       {"300"}},
      {"blessing does not raise the dead", "blessing", {{"hp", "0"}}, nullptr, "hp", {"0"}},
      {"one-hit KO undoes the game's restore", "ohko", {}, set("basemaxhp", "500"), "basemaxhp", {"1", "1"}},
      {"no stamina holds it at 0", "nostamina", {}, set("stamina", "40"), "stamina", {"0", "0"}},
      {"no FP holds it at 0", "nomp", {}, set("fp", "40"), "fp", {"0", "0"}},
      {"pacifist sets its bit again", "noattack", {}, set("noattack", "0"), "noattack", {"64", "64"}},
      {"speed is written again", "playerspeedinc", {}, set("speed", "1.0"), "speed", {"1.3", "1.3"}},
      {"freeze holds the player", "freeze", {}, set("speed", "1.0"), "speed", {"0.0", "0.0"}},
      {"anime mode holds its speed", "animemode", {}, set("speed", "1.0"), "speed", {"4.0", "4.0"}},
      {"big head has no refresh", "headsize_lg", {}, set("head", "0.0"), "head", {"0.0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    game.NewWorld();
    game::EffectActions fresh{game.addresses(), effects::ActionsOf};
    for (const auto& s : c.setup) Set(s.key, s.value);
    ASSERT_EQ(fresh.Apply(c.code, 1), std::string(c.code) == "soulsleak" && Value("souls") == "0" ? 1 : 0);
    for (std::size_t pass = 0; pass < c.afterEachPass.size(); ++pass) {
      if (c.between) c.between(game);
      fresh.Tick(c.code);
      EXPECT_EQ(Value(c.key), c.afterEachPass[pass]) << "pass " << pass + 1;
    }
  }
}

TEST_F(EffectActionsTest, SpeedStepsStackAndUnwind) {
  EXPECT_EQ(actions.Apply("playerspeedinc", 1), 0);
  EXPECT_EQ(Value("speed"), "1.3");
  EXPECT_EQ(actions.Apply("playerspeedinc", 1), 0);
  EXPECT_EQ(Value("speed"), "1.7");
  EXPECT_EQ(actions.Apply("playerspeedinc", 1), 1);
  EXPECT_EQ(actions.state().speedLevel, 4);
  // A step while frozen writes its speed at once; the freeze pass writes 0.0 again.
  EXPECT_EQ(actions.Apply("freeze", 1), 0);
  EXPECT_TRUE(actions.Stop("playerspeedinc"));
  EXPECT_EQ(Value("speed"), "1.3");
  actions.Tick("freeze");
  actions.Tick("playerspeedinc");  // skipped while frozen
  EXPECT_EQ(Value("speed"), "0.0");
  EXPECT_TRUE(actions.Stop("freeze"));
  EXPECT_EQ(Value("speed"), "1.3");
  EXPECT_TRUE(actions.Stop("playerspeedinc"));
  EXPECT_EQ(Value("speed"), "1.0");
  EXPECT_EQ(actions.state().speedLevel, 2);
  // Unmatched stops walk on down; one that would leave the table fails and keeps the level.
  EXPECT_TRUE(actions.Stop("playerspeedinc"));
  EXPECT_TRUE(actions.Stop("playerspeedinc"));
  EXPECT_FALSE(actions.Stop("playerspeedinc"));
  EXPECT_EQ(actions.state().speedLevel, 0);
  EXPECT_EQ(Value("speed"), "0.5");
}

TEST_F(EffectActionsTest, AnimeModeSkipsSpeedStopsAndItsStopReportsEveryPart) {
  ASSERT_EQ(actions.Apply("animemode", 1), 0);
  EXPECT_TRUE(actions.Stop("playerspeeddec")) << "a speed stop in anime mode is done without a change";
  EXPECT_EQ(Value("speed"), "4.0");
  EXPECT_EQ(actions.state().speedLevel, 2);
  Set("player", "0");
  EXPECT_FALSE(actions.Stop("animemode"));
  EXPECT_FALSE(actions.state().animeModeActive);
  EXPECT_EQ(actions.state().savedSlots[0], 20000) << "the slots wait for their write-back";
  Set("player", "1");
  EXPECT_TRUE(actions.Stop("animemode"));
  EXPECT_EQ(Value("slot0"), "20000");
  EXPECT_EQ(Value("slot5"), "25000");
  EXPECT_EQ(Value("speed"), "1.0");
  EXPECT_EQ(Value("pflags"), "0");
}

TEST_F(EffectActionsTest, ClumsyStopRetriesWhatDidNotLand) {
  ASSERT_EQ(actions.Apply("clumsy", 1), 0);
  game.world().Unlink();
  EXPECT_FALSE(actions.Stop("clumsy"));
  EXPECT_EQ(actions.state().savedStrength, 20);
  EXPECT_EQ(actions.state().savedDexterity, 15);
  game.world().Relink();
  EXPECT_TRUE(actions.Stop("clumsy"));
  EXPECT_EQ(Value("str"), "20");
  EXPECT_EQ(Value("dex"), "15");
  EXPECT_TRUE(actions.Stop("clumsy")) << "nothing left to write back";
}

// A stop that fails while the player cannot be reached (a loading screen), then
// a new start of the same effect while that undo waits, then its stop: the
// player's own value from before the first start is back, not what the first
// start left behind, with what the game counted meanwhile.
TEST_F(EffectActionsTest, AStartKeepsTheOriginalThatStillWaitsForItsWriteBack) {
  std::uint8_t* const basea = game.image().At(testbed::kGameDataManagerPointer);
  void* manager = nullptr;
  std::memcpy(&manager, basea, sizeof manager);
  auto cutManager = [&] {
    const void* none = nullptr;
    std::memcpy(basea, &none, sizeof none);
  };
  auto restoreManager = [&] { std::memcpy(basea, &manager, sizeof manager); };
  struct Case {
    const char* code;
    std::vector<const char*> keys;
    std::function<void()> cut, mend;
    std::function<void()> meanwhile;  // what the game does before the new start
    std::map<std::string, std::string> after = {};  // values other than the originals at the end
  };
  const Case cases[] = {
      {"ohko", {"basemaxhp"}, [&] { game.world().Unlink(); }, [&] { game.world().Relink(); }, nullptr},
      {"clumsy",
       {"str", "dex"},
       [&] { game.world().Unlink(); },
       [&] { game.world().Relink(); },
       // Three level-ups of strength under the effect's 1; dexterity is still
       // the effect's 1. They count on top of the player's own 20.
       [&] { Set("str", "4"); },
       {{"str", "23"}}},
      {"animemode", {"slot0", "slot3", "slot5"}, [&] { game.world().Unlink(); }, [&] { game.world().Relink(); }, nullptr},
      {"playthrunuminc", {"playthrough"}, cutManager, restoreManager, nullptr},
      {"playthrunumdec", {"playthrough"}, cutManager, restoreManager, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    game.NewWorld();
    std::memcpy(&manager, basea, sizeof manager);
    Set("playthrough", "4");
    game::EffectActions fresh{game.addresses(), effects::ActionsOf};
    std::vector<std::string> original;
    for (const char* key : c.keys) original.push_back(Value(key));

    ASSERT_EQ(fresh.Apply(c.code, 1), 0);
    c.cut();
    EXPECT_FALSE(fresh.Stop(c.code));
    c.mend();
    if (c.meanwhile) c.meanwhile();
    ASSERT_EQ(fresh.Apply(c.code, 1, true), 0) << "the new start, with the undo waiting";
    EXPECT_TRUE(fresh.Stop(c.code));
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      const auto changed = c.after.find(c.keys[i]);
      EXPECT_EQ(Value(c.keys[i]), changed != c.after.end() ? changed->second : original[i]) << c.keys[i];
    }
  }
}

// A copy of one of the game's objects (up to a page), put in its place: its
// values can be read, and written only below readOnlyFrom.
class ReadOnlyCopy {
 public:
  ReadOnlyCopy(std::uint8_t* linkAt, const std::uint8_t* object, std::size_t size, std::size_t readOnlyFrom = 0)
      : linkAt_(linkAt) {
    pages_ = static_cast<std::uint8_t*>(
        mmap(nullptr, 2 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    std::uint8_t* copy = pages_ + kPage - readOnlyFrom;
    std::memcpy(copy, object, size);
    mprotect(pages_ + kPage, kPage, PROT_READ);
    std::memcpy(&original_, linkAt_, sizeof original_);
    std::memcpy(linkAt_, &copy, sizeof copy);
  }
  ~ReadOnlyCopy() {
    std::memcpy(linkAt_, &original_, sizeof original_);
    munmap(pages_, 2 * kPage);
  }

 private:
  static constexpr std::size_t kPage = 4096;
  std::uint8_t* linkAt_;
  void* original_ = nullptr;
  std::uint8_t* pages_ = nullptr;
};

TEST_F(EffectActionsTest, AStartWhoseWriteFailedLeavesNothingToWriteBack) {
  const auto& o = game.world().objects();
  {
    ReadOnlyCopy data(o.chrModules + 0x18, o.chrData, 0x200);
    ReadOnlyCopy gameData(o.gameDataManager + 0x10, o.playerGameData, 0x400);
    EXPECT_EQ(actions.Apply("ohko", 1), 1);
    EXPECT_EQ(actions.Apply("clumsy", 1), 1);
    EXPECT_EQ(actions.Apply("animemode", 1), 1);
    EXPECT_EQ(actions.Apply("infstamina", 1), 1);
  }
  const game::EffectActionState& s = actions.state();
  EXPECT_EQ(s.savedBaseMaxHp, -1);
  EXPECT_EQ(s.savedStrength, -1);
  EXPECT_EQ(s.savedDexterity, -1);
  for (std::int32_t slot : s.savedSlots) EXPECT_EQ(slot, -1);
  EXPECT_FALSE(s.animeModeActive);
  EXPECT_EQ(Value("speed"), "1.0") << "anime mode takes its speed back";
  // Later starts save the values they meet.
  Set("str", "33");
  ASSERT_EQ(actions.Apply("clumsy", 1), 0);
  ASSERT_TRUE(actions.Stop("clumsy"));
  EXPECT_EQ(Value("str"), "33");
}

// A start whose first writes land and a later one fails is not applied, and
// takes back what it wrote: nothing else would (it has no stop to come).
TEST_F(EffectActionsTest, AStartThatFailsHalfWayTakesBackItsHalf) {
  auto int32At = [](game::Address at) {
    std::int32_t value = -1;
    return game::ReadValue(at, value) ? std::to_string(value) : "?";
  };
  auto floatAt = [](game::Address at) {
    float value = -1.0f;
    return game::ReadValue(at, value) ? std::to_string(value) : "?";
  };
  auto values = [&] {
    std::vector<std::string> all = {int32At(game.addresses().StrengthAddr()), int32At(game.addresses().DexterityAddr()),
                                    floatAt(game.addresses().MoveSpeedAddr())};
    for (unsigned i = 0; i < 6; ++i) all.push_back(int32At(game.addresses().SlotAddr(i)));
    for (unsigned i = 0; i < 4; ++i) all.push_back(floatAt(game.addresses().BodySizeAddr(i)));
    return all;
  };
  struct Case {
    const char* code;
    std::size_t readOnlyFrom;  // in the player's game data
  };
  const Case cases[] = {
      {"clumsy", 0x54},       // strength written, dexterity not
      {"animemode", 0x334},   // the speed and two slots written, the third not
      {"bodysize_lg", 0x3C0},  // the first three body sizes written, the fourth not
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    game.NewWorld();
    game::EffectActions fresh{game.addresses(), effects::ActionsOf};
    const auto& o = game.world().objects();
    {
      ReadOnlyCopy gameData(o.gameDataManager + 0x10, o.playerGameData, 0x400, c.readOnlyFrom);
      const std::vector<std::string> before = values();
      EXPECT_EQ(fresh.Apply(c.code, 1), 1);
      EXPECT_EQ(values(), before);
    }
    const game::EffectActionState& s = fresh.state();
    EXPECT_EQ(s.savedStrength, -1);
    EXPECT_EQ(s.savedDexterity, -1);
    for (std::int32_t slot : s.savedSlots) EXPECT_EQ(slot, -1);
    EXPECT_FALSE(s.animeModeActive);
    // Nothing is left over for a later start and its stop.
    const std::vector<std::string> before = values();
    ASSERT_EQ(fresh.Apply(c.code, 1), 0);
    ASSERT_TRUE(fresh.Stop(c.code));
    EXPECT_EQ(values(), before);
  }
}

TEST_F(EffectActionsTest, FrameTickWaitsForCalibration) {
  actions.FrameTick();
  EXPECT_EQ(actions.state().lastAnimId, 0) << "the uncalibrated id is 0";
  game.world().Unlink();
  actions.state().lastAnimId = -1;
  actions.FrameTick();
  EXPECT_EQ(actions.state().lastAnimId, -1) << "nothing while the player is not there";
  EXPECT_FALSE(log.Has("anim:"));
}

TEST_F(EffectActionsTest, DiagnosticsLogWhatTheyFind) {
  EXPECT_EQ(actions.Apply("sbprobe", 1), 0);
  EXPECT_TRUE(log.Has("[INFO] sbprobe: hp=500/500 (base 500) sp=120/120 mp=100/100 anim=0 speed=1.00 head=0.00 "
                      "souls=1000 playthru=0 str=20 dex=15 online=0 invis=1 pos=(120.5, -33.2, 7.0)\n"))
      << log.Text();
  game.world().Unlink();
  EXPECT_EQ(actions.Apply("sbprobe", 1), 0);
  EXPECT_TRUE(log.Has("[INFO] sbprobe: hp=0/0 (base 0) sp=0/0 mp=0/0 anim=0 speed=0.00 head=0.00 souls=0 playthru=0 "
                      "str=0 dex=0 online=0 invis=0 pos=?(0.0, 0.0, 0.0)\n"))
      << log.Text();
  EXPECT_EQ(actions.Apply("stateprobe", 1), 0);
  EXPECT_TRUE(log.Has("[WARN] stateprobe: anim chain unresolved (expected until calibration)\n"));
}

TEST(EffectActionsProcess, TheBridgesActionsReadTheEffectTable) {
  StandInGame game;
  core::BridgeRoot bridge;
  bridge.gameLink.Adopt(game.Anchors());
  game::EffectActions& actions = bridge.actions;
  EXPECT_EQ(actions.Apply("gender", 1), 0);
  EXPECT_EQ(game.Value("gender"), "1");
  EXPECT_EQ(actions.Apply("playerspeedinc", 1), 0);
  EXPECT_EQ(actions.state().speedLevel, 3);
  actions.Tick("playerspeedinc");
  EXPECT_TRUE(actions.Stop("playerspeedinc"));
  EXPECT_EQ(actions.state().speedLevel, 2);
  EXPECT_TRUE(actions.Stop("kill")) << "nothing to undo";
  EXPECT_EQ(actions.Apply("stopall", 1), game::kEffectUnknown) << "not an action on the game";
  actions.FrameTick();
}

}  // namespace
