// The accessors against the stand-in game's memory: each value lands where the
// game keeps it, and a chain broken at any step gives 0.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "game/accessors.hpp"
#include "game/game_link.hpp"
#include "support/log_capture.hpp"
#include "testbed/game/game_world.hpp"
#include "testbed/reply_fields.hpp"

namespace {

using game::Address;

void* gameDataManagerPointer = nullptr;
void* worldChrManagerPointer = nullptr;
void* gameStatePointer = nullptr;

// The stand-in game's world with its player in place, and the process's game
// link anchored on its three static pointers.
class AccessorsTest : public ::testing::Test {
 public:
  AccessorsTest() { Fresh(); }
  ~AccessorsTest() override { game::Link().Reset(); }

  // A new world (which points the static pointers at its objects), player in place.
  void Fresh() {
    world_ = std::make_unique<testbed::GameWorld>(
        testbed::StaticPointers{&gameDataManagerPointer, &worldChrManagerPointer, &gameStatePointer},
        [] { return std::uint64_t{0}; });
    world_->Relink();
    Anchor();
  }
  testbed::GameWorld& world() { return *world_; }

  void Anchor(bool basea = true, bool baseb = true, bool gamestate = true) {
    game::Link().Adopt({basea ? reinterpret_cast<Address>(&gameDataManagerPointer) : 0,
                        baseb ? reinterpret_cast<Address>(&worldChrManagerPointer) : 0,
                        gamestate ? reinterpret_cast<Address>(&gameStatePointer) : 0});
  }
  std::string Value(const std::string& key) { return testbed::ParseFields(world_->State())[key]; }
  const testbed::GameWorld::Objects& objects() const { return world_->objects(); }
  // Clears the pointer at object + offset, as the game does while it rebuilds an object.
  static void ClearPointer(std::uint8_t* object, std::size_t offset) {
    const void* null = nullptr;
    std::memcpy(object + offset, &null, sizeof null);
  }

  std::unique_ptr<testbed::GameWorld> world_;
};

template <typename T>
std::string Written(Address address, T value) {
  if (!game::WriteValue(address, value)) return "(write failed)";
  std::ostringstream out;
  if constexpr (std::is_same_v<T, std::uint8_t>) {
    out << static_cast<int>(value);
  } else {
    out << value;
  }
  return out.str();
}

TEST_F(AccessorsTest, EveryValueIsWhereTheGameKeepsIt) {
  struct Case {
    const char* key;
    std::function<std::string()> write;  // writes through the accessor, gives the text the game should show
  };
  const Case cases[] = {
      {"hp", [] { return Written(game::HpAddr(), std::int32_t{401}); }},
      {"maxhp", [] { return Written(game::MaxHpAddr(), std::int32_t{402}); }},
      {"basemaxhp", [] { return Written(game::BaseMaxHpAddr(), std::int32_t{403}); }},
      {"fp", [] { return Written(game::FpAddr(), std::int32_t{44}); }},
      {"maxfp", [] { return Written(game::MaxFpAddr(), std::int32_t{405}); }},
      {"stamina", [] { return Written(game::StaminaAddr(), std::int32_t{46}); }},
      {"maxstamina", [] { return Written(game::MaxStaminaAddr(), std::int32_t{407}); }},
      {"souls", [] { return Written(game::SoulsAddr(), std::int32_t{123456}); }},
      {"playthrough", [] { return Written(game::PlaythroughAddr(), std::int32_t{7}); }},
      {"str", [] { return Written(game::StrengthAddr(), std::int32_t{31}); }},
      {"dex", [] { return Written(game::DexterityAddr(), std::int32_t{32}); }},
      {"speed", [] { return Written(game::MoveSpeedAddr(), 1.5f); }},
      {"head", [] { return Written(game::HeadSizeAddr(), 8.5f); }},
      {"body0", [] { return Written(game::BodySizeAddr(0), 5.5f); }},
      {"body1", [] { return Written(game::BodySizeAddr(1), 2.5f); }},
      {"body2", [] { return Written(game::BodySizeAddr(2) - 8, 3.5f); }},  // the middle two lie 8 below 2 and 3
      {"body3", [] { return Written(game::BodySizeAddr(3) - 8, 4.5f); }},
      {"body4", [] { return Written(game::BodySizeAddr(2), 6.5f); }},
      {"body5", [] { return Written(game::BodySizeAddr(3), 7.5f); }},
      {"slot0", [] { return Written(game::SlotAddr(0), std::int32_t{110000}); }},
      {"slot3", [] { return Written(game::SlotAddr(3), std::int32_t{110003}); }},
      {"slot5", [] { return Written(game::SlotAddr(5), std::int32_t{110005}); }},
      {"gender", [] { return Written(game::GenderAddr(), std::uint8_t{1}); }},
      {"credits", [] { return Written(game::CreditsFlagAddr(), std::uint8_t{1}); }},
      {"invis", [] { return Written(game::InvisibilityAddr(), std::uint32_t{0}); }},
      {"pflags", [] { return Written(game::PlayerFlagsAddr(), std::uint8_t{0x30}); }},
      {"noattack", [] { return Written(game::NoAttackFlagAddr(), std::uint8_t{0x40}); }},
      {"inventory", [] { return Written(game::InventoryFlagAddr(), std::uint8_t{0x08}); }},
      {"invuln", [] { return Written(game::InvulnerableFlagAddr(), std::uint8_t{0x80}); }},
      {"online", [] { return Written(game::OnlineModeAddr(), std::uint8_t{2}); }},
  };
  for (const Case& c : cases) {
    std::string expected = c.write();
    std::string shown = Value(c.key);
    if (shown.find('.') != std::string::npos) shown = std::to_string(std::stof(shown)).substr(0, 3);
    if (expected.find('.') != std::string::npos) expected = std::to_string(std::stof(expected)).substr(0, 3);
    EXPECT_EQ(shown, expected) << c.key;
  }
  EXPECT_EQ(game::SlotAddr(6), 0u);
  EXPECT_EQ(game::SlotAddr(5), game::PlayerGameData() + 0x340);
  EXPECT_EQ(game::BodySizeAddr(4), 0u);
  EXPECT_EQ(game::PlayerGameData(), reinterpret_cast<Address>(objects().playerGameData));
  EXPECT_EQ(game::WorldChrManager(), reinterpret_cast<Address>(objects().worldChrManager));
  EXPECT_EQ(game::PlayerChrInstance(), reinterpret_cast<Address>(objects().chrInstance));
  EXPECT_EQ(game::PlayerChrModules(), reinterpret_cast<Address>(objects().chrModules));
  EXPECT_EQ(game::PlayerChrData(), reinterpret_cast<Address>(objects().chrData));

  float x = 0, y = 0, z = 0;
  ASSERT_TRUE(game::ReadPlayerPosition(x, y, z));
  EXPECT_FLOAT_EQ(x, 120.5f);
  EXPECT_FLOAT_EQ(y, -33.25f);
  EXPECT_FLOAT_EQ(z, 7.0f);
}

// Which accessors must fail and which must still resolve once a chain breaks.
TEST_F(AccessorsTest, ChainsBrokenAtEachStepGiveZero) {
  using Accessor = Address (*)();
  const std::map<std::string, Accessor> all = {
      {"PlayerGameData", game::PlayerGameData}, {"WorldChrManager", game::WorldChrManager},
      {"PlayerChrInstance", game::PlayerChrInstance}, {"PlayerChrModules", game::PlayerChrModules},
      {"PlayerChrData", game::PlayerChrData}, {"Hp", game::HpAddr}, {"Souls", game::SoulsAddr},
      {"Playthrough", game::PlaythroughAddr}, {"OnlineMode", game::OnlineModeAddr},
      {"Invisibility", game::InvisibilityAddr}, {"MoveSpeed", game::MoveSpeedAddr},
      {"NoAttack", game::NoAttackFlagAddr}, {"Credits", game::CreditsFlagAddr},
  };
  struct Case {
    const char* what;
    std::function<void(AccessorsTest&)> breakIt;
    std::vector<std::string> zero;
  };
  const Case cases[] = {
      {"basea unknown", [](AccessorsTest& t) { t.Anchor(false, true, true); },
       {"PlayerGameData", "Souls", "Playthrough", "OnlineMode"}},
      {"game data manager pointer null", [](AccessorsTest&) { gameDataManagerPointer = nullptr; },
       {"PlayerGameData", "Souls", "Playthrough", "OnlineMode"}},
      {"player game data pointer null", [](AccessorsTest& t) { ClearPointer(t.objects().gameDataManager, 0x10); },
       {"PlayerGameData", "Souls"}},
      {"online-state pointer null", [](AccessorsTest& t) { ClearPointer(t.objects().gameDataManager, 0x58); },
       {"OnlineMode"}},
      {"baseb unknown", [](AccessorsTest& t) { t.Anchor(true, false, true); },
       {"WorldChrManager", "PlayerChrInstance", "PlayerChrModules", "PlayerChrData", "Hp", "Invisibility",
        "MoveSpeed", "NoAttack"}},
      {"world character manager pointer null", [](AccessorsTest&) { worldChrManagerPointer = nullptr; },
       {"WorldChrManager", "PlayerChrInstance", "PlayerChrModules", "PlayerChrData", "Hp", "Invisibility",
        "MoveSpeed", "NoAttack"}},
      {"character instance pointer null", [](AccessorsTest& t) { ClearPointer(t.objects().worldChrManager, 0x80); },
       {"PlayerChrInstance", "PlayerChrModules", "PlayerChrData", "Hp", "Invisibility", "MoveSpeed", "NoAttack"}},
      {"character modules pointer null", [](AccessorsTest& t) { ClearPointer(t.objects().chrInstance, 0x1F90); },
       {"PlayerChrModules", "PlayerChrData", "Hp", "Invisibility", "MoveSpeed"}},
      {"character data pointer null", [](AccessorsTest& t) { ClearPointer(t.objects().chrModules, 0x18); },
       {"PlayerChrData", "Hp", "Invisibility"}},
      {"movement pointer null", [](AccessorsTest& t) { ClearPointer(t.objects().chrModules, 0x28); }, {"MoveSpeed"}},
      {"extra block pointer null", [](AccessorsTest& t) { ClearPointer(t.objects().chrData, 0x08); }, {"Invisibility"}},
      {"gamestate unknown", [](AccessorsTest& t) { t.Anchor(true, true, false); }, {"Credits"}},
      {"game-state object pointer null", [](AccessorsTest&) { gameStatePointer = nullptr; }, {"Credits"}},
      {"credits block pointer null", [](AccessorsTest& t) { ClearPointer(t.objects().gameState, 0x00); }, {"Credits"}},
      {"the player unlinked", [](AccessorsTest& t) { t.world().Unlink(); },
       {"PlayerGameData", "Souls", "PlayerChrInstance", "PlayerChrModules", "PlayerChrData", "Hp", "Invisibility",
        "MoveSpeed", "NoAttack"}},
      {"character instance pointer into unmapped memory",
       [](AccessorsTest& t) {
         Address nowhere = 0x10;  // the first page is never mapped
         std::memcpy(t.objects().worldChrManager + 0x80, &nowhere, sizeof nowhere);
       },
       // The instance's own address is what the pointer says; reading through it fails.
       {"PlayerChrModules", "PlayerChrData", "Hp", "Invisibility", "MoveSpeed"}},
  };
  for (const Case& c : cases) {
    Fresh();
    for (const auto& [name, accessor] : all) ASSERT_NE(accessor(), 0u) << c.what << ": " << name << " before";
    c.breakIt(*this);
    for (const auto& [name, accessor] : all) {
      bool mustFail = std::find(c.zero.begin(), c.zero.end(), name) != c.zero.end();
      EXPECT_EQ(accessor() == 0, mustFail) << c.what << ": " << name;
    }
  }
}

TEST_F(AccessorsTest, AliveAndPresent) {
  EXPECT_TRUE(game::IsPlayerAlive());
  EXPECT_TRUE(game::IsPlayerPresent());
  world().Die();
  EXPECT_FALSE(game::IsPlayerAlive());
  EXPECT_TRUE(game::IsPlayerPresent());
  std::string error;
  ASSERT_TRUE(world().Set("hp", "-5", error));
  EXPECT_FALSE(game::IsPlayerAlive());
  world().Revive();
  EXPECT_TRUE(game::IsPlayerAlive());
  world().Unlink();
  EXPECT_FALSE(game::IsPlayerAlive());
  EXPECT_FALSE(game::IsPlayerPresent());
  world().Relink();
  game::Link().Reset();
  EXPECT_FALSE(game::IsPlayerAlive());
  EXPECT_FALSE(game::IsPlayerPresent());
}

TEST_F(AccessorsTest, PositionStopsAtTheFirstUnreadableCoordinate) {
  // Character data whose y coordinate lies on a page that cannot be read.
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  auto* pages = static_cast<std::uint8_t*>(
      mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  std::uint8_t* data = pages + page - 0x84;
  const float x = 3.5f;
  std::memcpy(data + 0x80, &x, sizeof x);
  ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
  const Address fake = reinterpret_cast<Address>(data);
  std::memcpy(objects().chrModules + 0x18, &fake, sizeof fake);

  float rx = 0, ry = -1, rz = -1;
  EXPECT_FALSE(game::ReadPlayerPosition(rx, ry, rz));
  EXPECT_FLOAT_EQ(rx, 3.5f);
  EXPECT_FLOAT_EQ(ry, -1);
  EXPECT_FLOAT_EQ(rz, -1);

  ClearPointer(objects().chrModules, 0x18);
  rx = -1;
  EXPECT_FALSE(game::ReadPlayerPosition(rx, ry, rz));
  EXPECT_FLOAT_EQ(rx, -1);
  munmap(pages, 2 * page);
}

TEST_F(AccessorsTest, OfflineGuardClearsTheOnlineByteOnceAndLogs) {
  testing_support::LogCapture log;
  world().SetOnline(3);
  game::OfflineGuard();
  EXPECT_EQ(Value("online"), "0");
  game::OfflineGuard();
  EXPECT_EQ(log.Count("[INFO] offline: online-mode byte was 3; cleared\n"), 1u) << log.Text();
  EXPECT_EQ(log.Count("offline:"), 1u);

  // Without a data manager there is nothing to clear.
  world().SetOnline(4);
  gameDataManagerPointer = nullptr;
  game::OfflineGuard();
  EXPECT_EQ(Value("online"), "4");
  EXPECT_EQ(log.Count("offline:"), 1u);
}

}  // namespace
