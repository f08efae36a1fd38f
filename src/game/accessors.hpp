#pragma once
// The player's and the world's values in the game's memory. Every accessor walks
// its pointer chain from an anchor afresh, each step with a guarded read, and
// gives the address of one value, or 0 when a step fails or meets a null
// pointer. Worker thread only; nothing is cached.
#include <cstdint>

#include "game/game_link.hpp"
#include "game/guarded_memory.hpp"

namespace game {

// The accessors over one game link's anchors. The bridge has one, over its own
// link; tests make theirs over a link anchored on a stand-in world.
class GameAddresses {
 public:
  explicit GameAddresses(const GameLink& link) : link_(link) {}

  // The anchors are known (GameLink::IsReady).
  [[nodiscard]] bool LinkReady() const { return link_.IsReady(); }
  [[nodiscard]] const GameLink& Link() const { return link_; }

  // Base objects.
  [[nodiscard]] Address PlayerGameData() const;
  [[nodiscard]] Address WorldChrManager() const;
  [[nodiscard]] Address PlayerChrInstance() const;
  [[nodiscard]] Address PlayerChrModules() const;
  [[nodiscard]] Address PlayerChrData() const;

  // Values of the player's character data (32-bit signed unless stated).
  [[nodiscard]] Address HpAddr() const;
  [[nodiscard]] Address MaxHpAddr() const;
  [[nodiscard]] Address BaseMaxHpAddr() const;
  [[nodiscard]] Address FpAddr() const;
  [[nodiscard]] Address MaxFpAddr() const;
  [[nodiscard]] Address StaminaAddr() const;
  [[nodiscard]] Address MaxStaminaAddr() const;
  [[nodiscard]] Address PlayerFlagsAddr() const;  // 8-bit
  [[nodiscard]] Address InvisibilityAddr() const;  // 32-bit word, 1 while visible
  [[nodiscard]] Address MoveSpeedAddr() const;  // 32-bit float

  // Values of the player's game data.
  [[nodiscard]] Address StrengthAddr() const;
  [[nodiscard]] Address DexterityAddr() const;
  [[nodiscard]] Address SoulsAddr() const;
  [[nodiscard]] Address GenderAddr() const;  // 8-bit
  // Slot i of six (0 to 5); 0 for any other index.
  [[nodiscard]] Address SlotAddr(unsigned index) const;
  [[nodiscard]] Address HeadSizeAddr() const;  // 32-bit float
  // Body-size floats 0 to 3: the first two and the last two of six consecutive
  // floats; 0 for any other index.
  [[nodiscard]] Address BodySizeAddr(unsigned index) const;
  // All six body-size floats in memory order, 0 to 5: the middle two lie 8 bytes
  // below the last two; 0 when unavailable or for any other index.
  [[nodiscard]] Address BodySizeValueAddr(unsigned index) const;

  // Values of the game data manager, the character instance and the game state.
  [[nodiscard]] Address PlaythroughAddr() const;
  [[nodiscard]] Address OnlineModeAddr() const;  // 8-bit
  [[nodiscard]] Address InvulnerableFlagAddr() const;  // 8-bit
  [[nodiscard]] Address NoAttackFlagAddr() const;  // 8-bit
  [[nodiscard]] Address InventoryFlagAddr() const;  // 8-bit
  [[nodiscard]] Address CreditsFlagAddr() const;  // 8-bit

  // x, y and z in that order; false at the first read that fails (the ones before
  // it are stored) or when the character data is unreachable.
  [[nodiscard]] bool ReadPlayerPosition(float& x, float& y, float& z) const;

  // The player's character is reachable and its HP readable and at least 1.
  [[nodiscard]] bool IsPlayerAlive() const;
  // The player's character is reachable and its HP readable, whatever its value.
  [[nodiscard]] bool IsPlayerPresent() const;

 private:
  [[nodiscard]] Address GameDataManager() const;
  [[nodiscard]] Address OnlineStateObject() const;
  [[nodiscard]] Address MovementBlock() const;
  [[nodiscard]] Address ExtraBlock() const;
  [[nodiscard]] Address CreditsBlock() const;

  const GameLink& link_;
};

// Keeps the game offline: forces its online-mode byte back to 0.
void OfflineGuard(const GameAddresses& game);

}  // namespace game
