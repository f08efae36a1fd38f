/*
 * Turns the anchors of a game link into addresses of single values, and reads a few of them
 * itself. A base object is reached by following pointers with Chain; Field then adds the value's
 * offset without reading, so the caller does the guarded read or write. A step that fails gives 0,
 * which passes unchanged through the later steps to the caller. Each call starts again from
 * link_.Current(), so an address should be used at once rather than kept.
 */
#include "game/accessors.hpp"

#include <initializer_list>

#include "game/game_layout.hpp"
#include "support/logger.hpp"

namespace game {
namespace {

namespace L = layout;

// Reads the pointer at start, then at (pointer + offset) for each offset in turn;
// 0 as soon as a read fails or gives 0.
Address Chain(Address start, std::initializer_list<Address> offsets) {
  if (start == 0) return 0;
  Address current = 0;
  // The anchor is itself the address of a pointer, so this first read already gives the object; an
  // empty offset list stops here.
  if (!ReadValue(start, current) || current == 0) return 0;
  for (Address offset : offsets) {
    Address next = 0;
    // The last offset is dereferenced as well: two offsets make three reads in all and give the
    // object that the last pointer leads to, not the place where that pointer is stored.
    if (!ReadValue(current + offset, next) || next == 0) return 0;
    current = next;
  }
  return current;
}

// Keeps 0 as 0. Without the test a null object with offset 0x10 would give 0x10, which a caller
// could not tell from a real address.
Address Field(Address object, Address offset) { return object == 0 ? 0 : object + offset; }

}  // namespace

Address GameAddresses::GameDataManager() const { return Chain(link_.Current().gameDataManager, {}); }
Address GameAddresses::OnlineStateObject() const {
  return Chain(link_.Current().gameDataManager, {L::kGameDataManagerOnlineState});
}
Address GameAddresses::MovementBlock() const {
  return Chain(link_.Current().worldChrManager,
               {L::kWorldPlayerChrInstance, L::kChrInstanceModules, L::kModulesMovement});
}
Address GameAddresses::ExtraBlock() const {
  // Goes one pointer further than PlayerChrData, so it is 0 whenever that chain breaks, and also
  // when the extra pointer alone is null.
  return Chain(link_.Current().worldChrManager,
               {L::kWorldPlayerChrInstance, L::kChrInstanceModules, L::kModulesChrData, L::kChrDataExtra});
}
Address GameAddresses::CreditsBlock() const { return Chain(link_.Current().gameState, {L::kGameStateCredits}); }

Address GameAddresses::PlayerGameData() const {
  return Chain(link_.Current().gameDataManager, {L::kGameDataManagerPlayerGameData});
}
Address GameAddresses::WorldChrManager() const { return Chain(link_.Current().worldChrManager, {}); }
Address GameAddresses::PlayerChrInstance() const {
  return Chain(link_.Current().worldChrManager, {L::kWorldPlayerChrInstance});
}
Address GameAddresses::PlayerChrModules() const {
  return Chain(link_.Current().worldChrManager, {L::kWorldPlayerChrInstance, L::kChrInstanceModules});
}
Address GameAddresses::PlayerChrData() const {
  return Chain(link_.Current().worldChrManager,
               {L::kWorldPlayerChrInstance, L::kChrInstanceModules, L::kModulesChrData});
}

// A nonzero result means that the four pointer reads before it succeeded, not that the value can
// be read; callers still check their own read or write.
Address GameAddresses::HpAddr() const { return Field(PlayerChrData(), L::kChrDataHp); }
Address GameAddresses::MaxHpAddr() const { return Field(PlayerChrData(), L::kChrDataMaxHp); }
Address GameAddresses::BaseMaxHpAddr() const { return Field(PlayerChrData(), L::kChrDataBaseMaxHp); }
Address GameAddresses::FpAddr() const { return Field(PlayerChrData(), L::kChrDataFp); }
Address GameAddresses::MaxFpAddr() const { return Field(PlayerChrData(), L::kChrDataMaxFp); }
Address GameAddresses::StaminaAddr() const { return Field(PlayerChrData(), L::kChrDataStamina); }
Address GameAddresses::MaxStaminaAddr() const { return Field(PlayerChrData(), L::kChrDataMaxStamina); }
Address GameAddresses::PlayerFlagsAddr() const { return Field(PlayerChrData(), L::kChrDataPlayerFlags); }
Address GameAddresses::InvisibilityAddr() const { return Field(ExtraBlock(), L::kExtraInvisibility); }
Address GameAddresses::MoveSpeedAddr() const { return Field(MovementBlock(), L::kMovementSpeed); }

Address GameAddresses::StrengthAddr() const { return Field(PlayerGameData(), L::kPlayerGameDataStrength); }
Address GameAddresses::DexterityAddr() const { return Field(PlayerGameData(), L::kPlayerGameDataDexterity); }
Address GameAddresses::SoulsAddr() const { return Field(PlayerGameData(), L::kPlayerGameDataSouls); }
Address GameAddresses::GenderAddr() const { return Field(PlayerGameData(), L::kPlayerGameDataGender); }
Address GameAddresses::SlotAddr(unsigned index) const {
  // Tested before the address is computed, since a larger index would give a plausible address of
  // some other field.
  if (index >= L::kSlotCount) return 0;
  // Slots are 4 bytes apart, so index 5 lies 20 bytes after the first.
  return Field(PlayerGameData(), L::kPlayerGameDataSlots + 4 * Address{index});
}
Address GameAddresses::HeadSizeAddr() const { return Field(PlayerGameData(), L::kPlayerGameDataHeadSize); }
Address GameAddresses::BodySizeAddr(unsigned index) const {
  if (index >= L::kBodySizeAccessors.size()) return 0;
  // The offsets come from a table because the four sizes are not evenly spaced: the middle two
  // floats are skipped.
  return Field(PlayerGameData(), L::kBodySizeAccessors[index]);
}
Address GameAddresses::BodySizeValueAddr(unsigned index) const {
  // The table has no entry for the middle pair, so they are found from the last pair: index 2
  // takes the fifth float and goes back two floats of 4 bytes, to the third; index 3 goes from the
  // sixth to the fourth.
  if (index == 2 || index == 3) {
    const Address last = BodySizeAddr(index);
    // The test for 0 must come before the subtraction, or an unavailable value would turn into a
    // nonzero address.
    return last == 0 ? 0 : last - 8;
  }
  // Indexes 0 and 1 map to themselves, 4 to 2 and 5 to 3; 6 becomes 4, which BodySizeAddr turns
  // down.
  return BodySizeAddr(index < 2 ? index : index - 2);
}

Address GameAddresses::PlaythroughAddr() const { return Field(GameDataManager(), L::kGameDataManagerPlaythrough); }
Address GameAddresses::OnlineModeAddr() const { return Field(OnlineStateObject(), L::kOnlineStateMode); }
Address GameAddresses::InvulnerableFlagAddr() const { return Field(PlayerChrInstance(), L::kChrInstanceInvulnerable); }
Address GameAddresses::NoAttackFlagAddr() const { return Field(PlayerChrInstance(), L::kChrInstanceNoAttack); }
Address GameAddresses::InventoryFlagAddr() const { return Field(PlayerChrInstance(), L::kChrInstanceInventory); }
Address GameAddresses::CreditsFlagAddr() const { return Field(CreditsBlock(), L::kCreditsFlag); }

bool GameAddresses::ReadPlayerPosition(float& x, float& y, float& z) const {
  // Resolved once, so that all three coordinates come from the same object.
  Address data = PlayerChrData();
  if (data == 0) return false;
  return ReadValue(data + L::kChrDataPositionX, x) && ReadValue(data + L::kChrDataPositionY, y) &&
         ReadValue(data + L::kChrDataPositionZ, z);
}

bool GameAddresses::IsPlayerAlive() const {
  std::int32_t hp = 0;
  // An unreachable character gives address 0 and a failed read, so it counts as not alive, the
  // same answer as for HP 0.
  return ReadValue(HpAddr(), hp) && hp > 0;
}

bool GameAddresses::IsPlayerPresent() const {
  std::int32_t hp = 0;
  // Differs from IsPlayerAlive at HP 0 or below: such a character is present but not alive.
  return ReadValue(HpAddr(), hp);
}

void OfflineGuard(const GameAddresses& game) {
  Address mode = game.OnlineModeAddr();
  std::uint8_t value = 0;
  // A byte that is already 0 ends the call here, so repeated calls neither write nor log while the
  // mode stays off.
  if (!ReadValue(mode, value) || value == 0) return;
  // The variable's type sets the width of the write: a plain 0 is an int and would also overwrite
  // the three bytes after this one.
  const std::uint8_t cleared = 0;
  (void)WriteValue(mode, cleared);
  support::Logger::log(support::kInfo, "offline: online-mode byte was %d; cleared", static_cast<int>(value));
}

}  // namespace game
