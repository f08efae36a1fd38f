#include "game/accessors.hpp"

#include <initializer_list>

#include "game/game_link.hpp"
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
  if (!ReadValue(start, current) || current == 0) return 0;
  for (Address offset : offsets) {
    Address next = 0;
    if (!ReadValue(current + offset, next) || next == 0) return 0;
    current = next;
  }
  return current;
}

Address Field(Address object, Address offset) { return object == 0 ? 0 : object + offset; }

Address GameDataManager() { return Chain(Link().Current().gameDataManager, {}); }

Address OnlineStateObject() { return Chain(Link().Current().gameDataManager, {L::kGameDataManagerOnlineState}); }
Address MovementBlock() { return Chain(Link().Current().worldChrManager, {L::kWorldPlayerChrInstance, L::kChrInstanceModules, L::kModulesMovement}); }
Address ExtraBlock() {
  return Chain(Link().Current().worldChrManager, {L::kWorldPlayerChrInstance, L::kChrInstanceModules, L::kModulesChrData, L::kChrDataExtra});
}
Address CreditsBlock() { return Chain(Link().Current().gameState, {L::kGameStateCredits}); }

}  // namespace

Address PlayerGameData() { return Chain(Link().Current().gameDataManager, {L::kGameDataManagerPlayerGameData}); }
Address WorldChrManager() { return Chain(Link().Current().worldChrManager, {}); }
Address PlayerChrInstance() { return Chain(Link().Current().worldChrManager, {L::kWorldPlayerChrInstance}); }
Address PlayerChrModules() { return Chain(Link().Current().worldChrManager, {L::kWorldPlayerChrInstance, L::kChrInstanceModules}); }
Address PlayerChrData() {
  return Chain(Link().Current().worldChrManager, {L::kWorldPlayerChrInstance, L::kChrInstanceModules, L::kModulesChrData});
}

Address HpAddr() { return Field(PlayerChrData(), L::kChrDataHp); }
Address MaxHpAddr() { return Field(PlayerChrData(), L::kChrDataMaxHp); }
Address BaseMaxHpAddr() { return Field(PlayerChrData(), L::kChrDataBaseMaxHp); }
Address FpAddr() { return Field(PlayerChrData(), L::kChrDataFp); }
Address MaxFpAddr() { return Field(PlayerChrData(), L::kChrDataMaxFp); }
Address StaminaAddr() { return Field(PlayerChrData(), L::kChrDataStamina); }
Address MaxStaminaAddr() { return Field(PlayerChrData(), L::kChrDataMaxStamina); }
Address PlayerFlagsAddr() { return Field(PlayerChrData(), L::kChrDataPlayerFlags); }
Address InvisibilityAddr() { return Field(ExtraBlock(), L::kExtraInvisibility); }
Address MoveSpeedAddr() { return Field(MovementBlock(), L::kMovementSpeed); }

Address StrengthAddr() { return Field(PlayerGameData(), L::kPlayerGameDataStrength); }
Address DexterityAddr() { return Field(PlayerGameData(), L::kPlayerGameDataDexterity); }
Address SoulsAddr() { return Field(PlayerGameData(), L::kPlayerGameDataSouls); }
Address GenderAddr() { return Field(PlayerGameData(), L::kPlayerGameDataGender); }
Address SlotAddr(unsigned index) {
  if (index >= L::kSlotCount) return 0;
  return Field(PlayerGameData(), L::kPlayerGameDataSlots + 4 * Address{index});
}
Address HeadSizeAddr() { return Field(PlayerGameData(), L::kPlayerGameDataHeadSize); }
Address BodySizeAddr(unsigned index) {
  if (index >= L::kBodySizeAccessors.size()) return 0;
  return Field(PlayerGameData(), L::kBodySizeAccessors[index]);
}
Address BodySizeValueAddr(unsigned index) {
  if (index == 2 || index == 3) {
    const Address last = BodySizeAddr(index);
    return last == 0 ? 0 : last - 8;
  }
  return BodySizeAddr(index < 2 ? index : index - 2);
}

Address PlaythroughAddr() { return Field(GameDataManager(), L::kGameDataManagerPlaythrough); }
Address OnlineModeAddr() { return Field(OnlineStateObject(), L::kOnlineStateMode); }
Address InvulnerableFlagAddr() { return Field(PlayerChrInstance(), L::kChrInstanceInvulnerable); }
Address NoAttackFlagAddr() { return Field(PlayerChrInstance(), L::kChrInstanceNoAttack); }
Address InventoryFlagAddr() { return Field(PlayerChrInstance(), L::kChrInstanceInventory); }
Address CreditsFlagAddr() { return Field(CreditsBlock(), L::kCreditsFlag); }

bool ReadPlayerPosition(float& x, float& y, float& z) {
  Address data = PlayerChrData();
  if (data == 0) return false;
  return ReadValue(data + L::kChrDataPositionX, x) && ReadValue(data + L::kChrDataPositionY, y) &&
         ReadValue(data + L::kChrDataPositionZ, z);
}

bool IsPlayerAlive() {
  std::int32_t hp = 0;
  return ReadValue(HpAddr(), hp) && hp > 0;
}

bool IsPlayerPresent() {
  std::int32_t hp = 0;
  return ReadValue(HpAddr(), hp);
}

void OfflineGuard() {
  Address mode = OnlineModeAddr();
  std::uint8_t value = 0;
  if (!ReadValue(mode, value) || value == 0) return;
  const std::uint8_t cleared = 0;
  (void)WriteValue(mode, cleared);
  support::Logger::log(support::kInfo, "offline: online-mode byte was %d; cleared", static_cast<int>(value));
}

}  // namespace game
