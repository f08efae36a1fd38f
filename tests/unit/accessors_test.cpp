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

// The stand-in game's world with its player in place, and a game link anchored
// on its three static pointers.
class AccessorsTest : public ::testing::Test {
 public:
  AccessorsTest() { Fresh(); }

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
    link.Adopt({basea ? reinterpret_cast<Address>(&gameDataManagerPointer) : 0,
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

  game::GameLink link;
  game::GameAddresses addresses{link};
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
      {"hp", [this] { return Written(addresses.HpAddr(), std::int32_t{401}); }},
      {"maxhp", [this] { return Written(addresses.MaxHpAddr(), std::int32_t{402}); }},
      {"basemaxhp", [this] { return Written(addresses.BaseMaxHpAddr(), std::int32_t{403}); }},
      {"fp", [this] { return Written(addresses.FpAddr(), std::int32_t{44}); }},
      {"maxfp", [this] { return Written(addresses.MaxFpAddr(), std::int32_t{405}); }},
      {"stamina", [this] { return Written(addresses.StaminaAddr(), std::int32_t{46}); }},
      {"maxstamina", [this] { return Written(addresses.MaxStaminaAddr(), std::int32_t{407}); }},
      {"souls", [this] { return Written(addresses.SoulsAddr(), std::int32_t{123456}); }},
      {"playthrough", [this] { return Written(addresses.PlaythroughAddr(), std::int32_t{7}); }},
      {"str", [this] { return Written(addresses.StrengthAddr(), std::int32_t{31}); }},
      {"dex", [this] { return Written(addresses.DexterityAddr(), std::int32_t{32}); }},
      {"speed", [this] { return Written(addresses.MoveSpeedAddr(), 1.5f); }},
      {"head", [this] { return Written(addresses.HeadSizeAddr(), 8.5f); }},
      {"body0", [this] { return Written(addresses.BodySizeAddr(0), 5.5f); }},
      {"body1", [this] { return Written(addresses.BodySizeAddr(1), 2.5f); }},
      {"body2", [this] { return Written(addresses.BodySizeAddr(2) - 8, 3.5f); }},  // the middle two lie 8 below 2 and 3
      {"body3", [this] { return Written(addresses.BodySizeAddr(3) - 8, 4.5f); }},
      {"body4", [this] { return Written(addresses.BodySizeAddr(2), 6.5f); }},
      {"body5", [this] { return Written(addresses.BodySizeAddr(3), 7.5f); }},
      {"slot0", [this] { return Written(addresses.SlotAddr(0), std::int32_t{110000}); }},
      {"slot3", [this] { return Written(addresses.SlotAddr(3), std::int32_t{110003}); }},
      {"slot5", [this] { return Written(addresses.SlotAddr(5), std::int32_t{110005}); }},
      {"gender", [this] { return Written(addresses.GenderAddr(), std::uint8_t{1}); }},
      {"credits", [this] { return Written(addresses.CreditsFlagAddr(), std::uint8_t{1}); }},
      {"invis", [this] { return Written(addresses.InvisibilityAddr(), std::uint32_t{0}); }},
      {"pflags", [this] { return Written(addresses.PlayerFlagsAddr(), std::uint8_t{0x30}); }},
      {"noattack", [this] { return Written(addresses.NoAttackFlagAddr(), std::uint8_t{0x40}); }},
      {"inventory", [this] { return Written(addresses.InventoryFlagAddr(), std::uint8_t{0x08}); }},
      {"invuln", [this] { return Written(addresses.InvulnerableFlagAddr(), std::uint8_t{0x80}); }},
      {"online", [this] { return Written(addresses.OnlineModeAddr(), std::uint8_t{2}); }},
  };
  for (const Case& c : cases) {
    std::string expected = c.write();
    std::string shown = Value(c.key);
    if (shown.find('.') != std::string::npos) shown = std::to_string(std::stof(shown)).substr(0, 3);
    if (expected.find('.') != std::string::npos) expected = std::to_string(std::stof(expected)).substr(0, 3);
    EXPECT_EQ(shown, expected) << c.key;
  }
  EXPECT_EQ(addresses.SlotAddr(6), 0u);
  EXPECT_EQ(addresses.SlotAddr(5), addresses.PlayerGameData() + 0x340);
  EXPECT_EQ(addresses.BodySizeAddr(4), 0u);
  EXPECT_EQ(addresses.PlayerGameData(), reinterpret_cast<Address>(objects().playerGameData));
  EXPECT_EQ(addresses.WorldChrManager(), reinterpret_cast<Address>(objects().worldChrManager));
  EXPECT_EQ(addresses.PlayerChrInstance(), reinterpret_cast<Address>(objects().chrInstance));
  EXPECT_EQ(addresses.PlayerChrModules(), reinterpret_cast<Address>(objects().chrModules));
  EXPECT_EQ(addresses.PlayerChrData(), reinterpret_cast<Address>(objects().chrData));

  float x = 0, y = 0, z = 0;
  ASSERT_TRUE(addresses.ReadPlayerPosition(x, y, z));
  EXPECT_FLOAT_EQ(x, 120.5f);
  EXPECT_FLOAT_EQ(y, -33.25f);
  EXPECT_FLOAT_EQ(z, 7.0f);
}

// Which accessors must fail and which must still resolve once a chain breaks.
TEST_F(AccessorsTest, ChainsBrokenAtEachStepGiveZero) {
  using Accessor = Address (game::GameAddresses::*)() const;
  const std::map<std::string, Accessor> all = {
      {"PlayerGameData", &game::GameAddresses::PlayerGameData}, {"WorldChrManager", &game::GameAddresses::WorldChrManager},
      {"PlayerChrInstance", &game::GameAddresses::PlayerChrInstance}, {"PlayerChrModules", &game::GameAddresses::PlayerChrModules},
      {"PlayerChrData", &game::GameAddresses::PlayerChrData}, {"Hp", &game::GameAddresses::HpAddr}, {"Souls", &game::GameAddresses::SoulsAddr},
      {"Playthrough", &game::GameAddresses::PlaythroughAddr}, {"OnlineMode", &game::GameAddresses::OnlineModeAddr},
      {"Invisibility", &game::GameAddresses::InvisibilityAddr}, {"MoveSpeed", &game::GameAddresses::MoveSpeedAddr},
      {"NoAttack", &game::GameAddresses::NoAttackFlagAddr}, {"Credits", &game::GameAddresses::CreditsFlagAddr},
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
    for (const auto& [name, accessor] : all) ASSERT_NE((addresses.*accessor)(), 0u) << c.what << ": " << name << " before";
    c.breakIt(*this);
    for (const auto& [name, accessor] : all) {
      bool mustFail = std::find(c.zero.begin(), c.zero.end(), name) != c.zero.end();
      EXPECT_EQ((addresses.*accessor)() == 0, mustFail) << c.what << ": " << name;
    }
  }
}

TEST_F(AccessorsTest, AliveAndPresent) {
  EXPECT_TRUE(addresses.IsPlayerAlive());
  EXPECT_TRUE(addresses.IsPlayerPresent());
  world().Die();
  EXPECT_FALSE(addresses.IsPlayerAlive());
  EXPECT_TRUE(addresses.IsPlayerPresent());
  std::string error;
  ASSERT_TRUE(world().Set("hp", "-5", error));
  EXPECT_FALSE(addresses.IsPlayerAlive());
  world().Revive();
  EXPECT_TRUE(addresses.IsPlayerAlive());
  world().Unlink();
  EXPECT_FALSE(addresses.IsPlayerAlive());
  EXPECT_FALSE(addresses.IsPlayerPresent());
  world().Relink();
  link.Reset();
  EXPECT_FALSE(addresses.IsPlayerAlive());
  EXPECT_FALSE(addresses.IsPlayerPresent());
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
  EXPECT_FALSE(addresses.ReadPlayerPosition(rx, ry, rz));
  EXPECT_FLOAT_EQ(rx, 3.5f);
  EXPECT_FLOAT_EQ(ry, -1);
  EXPECT_FLOAT_EQ(rz, -1);

  ClearPointer(objects().chrModules, 0x18);
  rx = -1;
  EXPECT_FALSE(addresses.ReadPlayerPosition(rx, ry, rz));
  EXPECT_FLOAT_EQ(rx, -1);
  munmap(pages, 2 * page);
}

TEST_F(AccessorsTest, OfflineGuardClearsTheOnlineByteOnceAndLogs) {
  testing_support::LogCapture log;
  world().SetOnline(3);
  game::OfflineGuard(addresses);
  EXPECT_EQ(Value("online"), "0");
  game::OfflineGuard(addresses);
  EXPECT_EQ(log.Count("[INFO] offline: online-mode byte was 3; cleared\n"), 1u) << log.Text();
  EXPECT_EQ(log.Count("offline:"), 1u);

  // Without a data manager there is nothing to clear.
  world().SetOnline(4);
  gameDataManagerPointer = nullptr;
  game::OfflineGuard(addresses);
  EXPECT_EQ(Value("online"), "4");
  EXPECT_EQ(log.Count("offline:"), 1u);
}

}  // namespace
