#pragma once
// Morvane's memory layout as the stand-in game lays out its objects: offsets
// inside each object, and plain reads and writes of the game's own values.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace testbed::at {

// game data manager
inline constexpr std::size_t kPlayerGameData = 0x10, kOnlineState = 0x58, kPlaythrough = 0x78;
// online-state object
inline constexpr std::size_t kOnlineMode = 0x20;
// player game data
inline constexpr std::size_t kStrength = 0x50, kDexterity = 0x54, kSouls = 0x74, kGender = 0xAA, kSlots = 0x32C,
                             kHeadSize = 0x3B0, kBodySizes = 0x3B4;
// world character manager
inline constexpr std::size_t kPlayerChrInstance = 0x80, kCharacterArrayHome = 0x1A0, kSpawnBlock = 0x3018;
// player's character instance
inline constexpr std::size_t kInvulnerable = 0x1A09, kNoAttack = 0x1ED8, kInventory = 0x1EEA, kChrModules = 0x1F90,
                             kMapId = 0x1FE0;
// character modules
inline constexpr std::size_t kChrData = 0x18, kMovement = 0x28;
// character data (the player's and every other character's)
inline constexpr std::size_t kTypeTable = 0x00, kExtra = 0x08, kTeam = 0x74, kPosition = 0x80, kHp = 0xD8,
                             kMaxHp = 0xDC, kBaseMaxHp = 0xE0, kFp = 0xE4, kMaxFp = 0xE8, kStamina = 0xF0,
                             kMaxStamina = 0xF4, kPlayerFlags = 0x1C0;
// extra block, movement block
inline constexpr std::size_t kInvisibility = 0x2098, kMoveSpeed = 0xA58;
// game-state object, credits block
inline constexpr std::size_t kCreditsBlock = 0x00, kCreditsFlag = 0x01;
// spawn block
inline constexpr std::size_t kSpawnThink = 0x124, kSpawnNpc = 0x128, kSpawnChr = 0x1B0, kSpawnDist = 0x1B4;

template <typename T>
T Get(const std::uint8_t* object, std::size_t offset) {
  T value;
  std::memcpy(&value, object + offset, sizeof value);
  return value;
}

template <typename T>
void Put(std::uint8_t* object, std::size_t offset, T value) {
  std::memcpy(object + offset, &value, sizeof value);
}

inline void PutPointer(std::uint8_t* object, std::size_t offset, const void* pointer) { Put(object, offset, pointer); }

}  // namespace testbed::at
