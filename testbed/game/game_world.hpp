#pragma once
// The stand-in game's world: its objects in memory, laid out as Morvane lays
// them out, reachable from its three static pointers, and what the game does to
// them by itself (stamina and FP regenerate; the player appears 1 s after the
// start and comes back after a loading screen). Everything else changes only
// when the console, the bridge, or the game's own CreateNpc (called by the
// bridge) writes it. Shared by both testbed builds.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testbed {

// Where the game keeps its static pointers: the three the bridge is anchored
// on, and the three that the game's CreateNpc code reads (the world it creates
// characters in, the function that does it, and an address it reads first:
// null, unless "npcfault fault" has put an unreadable one there). A world without
// the last three has no working CreateNpc.
struct StaticPointers {
  void** gameDataManager = nullptr;
  void** worldChrManager = nullptr;
  void** gameState = nullptr;
  void** npcContext = nullptr;
  void** npcHandler = nullptr;
  void** npcFault = nullptr;
};

// The calling convention of the game's own code, which calls back into the
// world: Windows x64 on both builds.
#define TESTBED_GAME_CODE_CALL __attribute__((ms_abi))

// How the game's CreateNpc misbehaves, the ways a real game's code can:
//   Fault       it reads an unreadable address in the game's code (no handler);
//   DebugPrint  it writes a debug string half-way (a system call that raises an
//               exception and handles it itself) and completes;
//   Handled     it faults inside an exception handler of its own, recovers and
//               completes;
//   Throw       a C++ exception leaves it (after the world's lock is released by
//               the unwinding).
enum class NpcMisbehaviour { Off, Fault, DebugPrint, Handled, Throw };

// What a build's game can do for the misbehaviours beyond a plain fault; a
// missing part makes that misbehaviour unavailable on the build.
struct NpcMisbehaviourParts {
  void (*debugPrint)(const char* text) = nullptr;
  // Faults inside a handler of its own; true when it recovered.
  bool (*handledFault)() = nullptr;
  // Whether a C++ exception can leave the game's code (its code has unwind data).
  bool canThrow = false;
  // Why the missing ones are missing (the console's error).
  const char* missingReason = "";
};

// Milliseconds on a monotonic clock.
using MillisecondClock = std::function<std::uint64_t()>;
[[nodiscard]] MillisecondClock SteadyMilliseconds();

class GameWorld {
 public:
  static constexpr std::uint64_t kPlayerAppearsAfterMs = 1000;
  static constexpr double kStaminaPerSecond = 60.0;
  static constexpr double kFpPerSecond = 10.0;
  static constexpr std::size_t kCharacterSlots = 64;
  // A map with resident enemies, so that spawning works from the start.
  static constexpr std::uint32_t kStartMap = 0x0A000000;
  // Characters that CreateNpc makes: enemies with this HP and maximum HP.
  static constexpr std::uint8_t kSpawnedTeam = 6;
  static constexpr std::int32_t kSpawnedHp = 300;

  // Which of the game's objects holds the begin and end pointers of the
  // character array (followed by its capacity end): the player's character
  // modules, the player's character instance or the world character manager.
  enum class ArrayHome { ChrModules, ChrInstance, WorldChrManager };

  // Creates the objects, points the static pointers at them and schedules the
  // player's arrival.
  GameWorld(StaticPointers pointers, MillisecondClock clock);
  ~GameWorld();
  GameWorld(const GameWorld&) = delete;
  GameWorld& operator=(const GameWorld&) = delete;

  // One frame of the game.
  void Update();

  // "key=value ..." for every key of Keys(), in that order.
  [[nodiscard]] std::string State() const;
  // Sets one value (player: 0 unlinks, 1 relinks); false with error set.
  bool Set(const std::string& key, const std::string& value, std::string& error);
  // A loading screen: the player's objects unreachable for ms, then back alive.
  void Load(std::uint64_t ms);
  void Die();
  void Revive();
  void SetOnline(std::uint8_t value);
  // The player's objects unreachable until Relink (cancels a loading screen).
  void Unlink();
  void Relink();
  [[nodiscard]] bool PlayerReachable() const;

  [[nodiscard]] static const std::vector<std::string>& Keys();

  // Characters (game_world_characters.cpp). The character array holds the
  // player's own character data first, then every character added.
  // Adds a character dist metres in front of the player (along x); its index,
  // or nothing when the array is full.
  std::optional<std::size_t> AddCharacter(std::uint8_t team, float dist, std::int32_t hp, std::int32_t maxHp);
  // "index:team:hp/maxhp:distance" for every character in the array, blank
  // separated; the distance to the player in metres with one decimal, "?" when
  // either position is not a usable number.
  [[nodiscard]] std::string ListCharacters() const;
  // Every character but the player gets a position that is not a number, as
  // the bridge sees it when its position offset is wrong for the game.
  void HidePositions();
  // Moves the array's begin, end and capacity pointers to object + offset.
  void PlaceCharacterArray(ArrayHome home, std::size_t offset);
  // The map identifier (0: no map).
  void SetMap(std::uint32_t id);
  // The build's parts for the misbehaviours (before the game runs).
  void SetNpcMisbehaviourParts(const NpcMisbehaviourParts& parts);
  // How every later CreateNpc call misbehaves; false with error set when this
  // build cannot.
  bool SetNpcMisbehaviour(NpcMisbehaviour how, std::string& error);
  // How many characters CreateNpc has made.
  [[nodiscard]] std::uint64_t Spawns() const;

  struct Character {
    std::uint8_t* data = nullptr;        // its character data
    std::int32_t npc = 0, think = 0, chr = 0;  // from the spawn block, for those CreateNpc made
  };
  [[nodiscard]] std::vector<Character> Characters() const;

  // CreateNpc's work, called by the game's code with the world and the spawn
  // block: a character built from the block's think, npc and chr, at the
  // block's distance from the player. Returns its character data.
  static std::uint64_t TESTBED_GAME_CODE_CALL CreateNpcEntry(void* world, void* block);

  // The game's objects (their memory lives as long as the world).
  struct Objects {
    std::uint8_t* gameDataManager = nullptr;
    std::uint8_t* playerGameData = nullptr;
    std::uint8_t* onlineState = nullptr;
    std::uint8_t* worldChrManager = nullptr;
    std::uint8_t* chrInstance = nullptr;
    std::uint8_t* chrModules = nullptr;
    std::uint8_t* chrData = nullptr;
    std::uint8_t* movement = nullptr;
    std::uint8_t* extra = nullptr;
    std::uint8_t* gameState = nullptr;
    std::uint8_t* credits = nullptr;
    std::uint8_t* spawnBlock = nullptr;
    std::uint8_t* characterArray = nullptr;  // kCharacterSlots character addresses
    std::uint8_t* chrTypeTable = nullptr;     // the player's
    std::uint8_t* npcTypeTable = nullptr;     // every other character's
  };
  [[nodiscard]] const Objects& objects() const { return objects_; }
  [[nodiscard]] const StaticPointers& pointers() const { return pointers_; }

 private:
  std::uint8_t* NewObject(std::size_t size);
  void LinkPlayerLocked(bool linked);
  void RegenerateLocked(double seconds);
  std::optional<std::size_t> AddCharacterLocked(std::uint8_t team, const float position[3], std::int32_t hp,
                                                std::int32_t maxHp);
  [[nodiscard]] std::uint8_t* ArrayHomeLocked() const;
  void WriteArrayPointersLocked();

  mutable std::mutex mutex_;
  StaticPointers pointers_;
  MillisecondClock clock_;
  std::vector<std::vector<std::uint64_t>> storage_;
  Objects objects_;
  bool linked_ = false;
  std::optional<std::uint64_t> relinkAt_;
  bool reviveOnRelink_ = false;
  std::uint64_t lastUpdate_ = 0;
  double staminaCarry_ = 0;
  double fpCarry_ = 0;
  std::vector<Character> characters_;
  ArrayHome arrayHome_ = ArrayHome::WorldChrManager;
  std::size_t arrayOffset_ = 0x1A0;
  std::uint64_t spawns_ = 0;
  NpcMisbehaviour misbehaviour_ = NpcMisbehaviour::Off;
  NpcMisbehaviourParts misbehaviourParts_;
};

}  // namespace testbed
