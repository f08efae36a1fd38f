#pragma once
// The player's and the world's values in the game's memory. Every accessor walks
// its pointer chain from an anchor afresh, each step with a guarded read, and
// gives the address of one value, or 0 when a step fails or meets a null
// pointer. Worker thread only; nothing is cached.
#include <cstdint>

#include "game/memory.hpp"

namespace game {

// Base objects.
[[nodiscard]] Address PlayerGameData();
[[nodiscard]] Address WorldChrManager();
[[nodiscard]] Address PlayerChrInstance();
[[nodiscard]] Address PlayerChrModules();
[[nodiscard]] Address PlayerChrData();

// Values of the player's character data (32-bit signed unless stated).
[[nodiscard]] Address HpAddr();
[[nodiscard]] Address MaxHpAddr();
[[nodiscard]] Address BaseMaxHpAddr();
[[nodiscard]] Address FpAddr();
[[nodiscard]] Address MaxFpAddr();
[[nodiscard]] Address StaminaAddr();
[[nodiscard]] Address MaxStaminaAddr();
[[nodiscard]] Address PlayerFlagsAddr();  // 8-bit
[[nodiscard]] Address InvisibilityAddr();  // 32-bit word, 1 while visible
[[nodiscard]] Address MoveSpeedAddr();  // 32-bit float

// Values of the player's game data.
[[nodiscard]] Address StrengthAddr();
[[nodiscard]] Address DexterityAddr();
[[nodiscard]] Address SoulsAddr();
[[nodiscard]] Address GenderAddr();  // 8-bit
// Slot i of six (0 to 5); 0 for any other index.
[[nodiscard]] Address SlotAddr(unsigned index);
[[nodiscard]] Address HeadSizeAddr();  // 32-bit float
// Body-size floats 0 to 3: the first two and the last two of six consecutive
// floats; 0 for any other index.
[[nodiscard]] Address BodySizeAddr(unsigned index);
// All six body-size floats in memory order, 0 to 5: the middle two lie 8 bytes
// below the last two; 0 when unavailable or for any other index.
[[nodiscard]] Address BodySizeValueAddr(unsigned index);

// Values of the game data manager, the character instance and the game state.
[[nodiscard]] Address PlaythroughAddr();
[[nodiscard]] Address OnlineModeAddr();  // 8-bit
[[nodiscard]] Address InvulnerableFlagAddr();  // 8-bit
[[nodiscard]] Address NoAttackFlagAddr();  // 8-bit
[[nodiscard]] Address InventoryFlagAddr();  // 8-bit
[[nodiscard]] Address CreditsFlagAddr();  // 8-bit

// x, y and z in that order; false at the first read that fails (the ones before
// it are stored) or when the character data is unreachable.
[[nodiscard]] bool ReadPlayerPosition(float& x, float& y, float& z);

// The player's character is reachable and its HP readable and at least 1.
[[nodiscard]] bool IsPlayerAlive();
// The player's character is reachable and its HP readable, whatever its value.
[[nodiscard]] bool IsPlayerPresent();

}  // namespace game
