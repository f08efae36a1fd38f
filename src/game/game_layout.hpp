#pragma once
// Where the game keeps its objects and values: offsets from the start of each
// object. This is the game's memory layout, reproduced exactly.
#include <array>
#include <cstdint>

namespace game::layout {

using Offset = std::uintptr_t;

// Game data manager (the pointer at the gameDataManager anchor, "basea" in the log).
inline constexpr Offset kGameDataManagerPlayerGameData = 0x10;  // -> player game data
inline constexpr Offset kGameDataManagerOnlineState = 0x58;  // -> online-state object
inline constexpr Offset kGameDataManagerPlaythrough = 0x78;  // int32

// Online-state object.
inline constexpr Offset kOnlineStateMode = 0x20;  // byte

// Player game data.
inline constexpr Offset kPlayerGameDataStrength = 0x50;  // int32
inline constexpr Offset kPlayerGameDataDexterity = 0x54;  // int32
inline constexpr Offset kPlayerGameDataSouls = 0x74;  // int32
inline constexpr Offset kPlayerGameDataGender = 0xAA;  // byte
inline constexpr Offset kPlayerGameDataSlots = 0x32C;  // six int32
inline constexpr unsigned kSlotCount = 6;
inline constexpr Offset kPlayerGameDataHeadSize = 0x3B0;  // float
// Six consecutive body-size floats at 0x3B4 to 0x3C8; the accessors give the
// first two and the last two.
inline constexpr std::array<Offset, 4> kBodySizeAccessors = {0x3B4, 0x3B8, 0x3C4, 0x3C8};

// World character manager (the pointer at the worldChrManager anchor, "baseb" in the log).
inline constexpr Offset kWorldPlayerChrInstance = 0x80;  // -> player's character instance
inline constexpr Offset kWorldSpawnBlock = 0x3018;  // -> the spawn block CreateNpc reads

// Player's character instance.
inline constexpr Offset kChrInstanceInvulnerable = 0x1A09;  // byte
inline constexpr Offset kChrInstanceNoAttack = 0x1ED8;  // byte
inline constexpr Offset kChrInstanceInventory = 0x1EEA;  // byte
inline constexpr Offset kChrInstanceModules = 0x1F90;  // -> character modules
inline constexpr Offset kChrInstanceMapId = 0x1FE0;  // uint32, 0 while no map is loaded

// Player's character modules.
inline constexpr Offset kModulesChrData = 0x18;  // -> character data
inline constexpr Offset kModulesMovement = 0x28;  // -> movement block

// Player's character data.
inline constexpr Offset kChrDataExtra = 0x08;  // -> extra block
inline constexpr Offset kChrDataPositionX = 0x80;  // float
inline constexpr Offset kChrDataPositionY = 0x84;  // float
inline constexpr Offset kChrDataPositionZ = 0x88;  // float
inline constexpr Offset kChrDataHp = 0xD8;  // int32
inline constexpr Offset kChrDataMaxHp = 0xDC;  // int32
inline constexpr Offset kChrDataBaseMaxHp = 0xE0;  // int32
inline constexpr Offset kChrDataFp = 0xE4;  // int32
inline constexpr Offset kChrDataMaxFp = 0xE8;  // int32
inline constexpr Offset kChrDataStamina = 0xF0;  // int32
inline constexpr Offset kChrDataMaxStamina = 0xF4;  // int32
inline constexpr Offset kChrDataPlayerFlags = 0x1C0;  // byte

// Player's extra block and movement block.
inline constexpr Offset kExtraInvisibility = 0x2098;  // 32-bit word
inline constexpr Offset kMovementSpeed = 0xA58;  // float

// Any character's data (the player's own and every other character's): the
// fields the enemy registry reads. Position and HP are those of the player's
// character data above.
inline constexpr Offset kChrTypeTable = 0x00;  // pointer, never 0 for a live character
inline constexpr Offset kChrTeam = 0x74;  // uint8

// The spawn block: what CreateNpc builds the next character from.
inline constexpr Offset kSpawnThink = 0x124;  // int32
inline constexpr Offset kSpawnNpc = 0x128;  // int32
inline constexpr Offset kSpawnChr = 0x1B0;  // int32
inline constexpr Offset kSpawnDistX = 0x1B4;  // float
inline constexpr Offset kSpawnDistY = 0x1B8;  // float
inline constexpr Offset kSpawnDistZ = 0x1BC;  // float

// Game-state object (the pointer at the gamestate anchor) and its credits block.
inline constexpr Offset kGameStateCredits = 0x00;  // -> credits block
inline constexpr Offset kCreditsFlag = 0x01;  // byte

}  // namespace game::layout
