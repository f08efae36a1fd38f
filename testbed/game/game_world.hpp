#pragma once
// The stand-in game's world: its objects in memory, laid out as Morvane lays
// them out, reachable from its three static pointers, and what the game does to
// them by itself (stamina and FP regenerate; the player appears 1 s after the
// start and comes back after a loading screen). Everything else changes only
// when the console or the bridge writes it. Shared by both testbed builds.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testbed {

// Where the game keeps its three static pointers.
struct StaticPointers {
  void** gameDataManager = nullptr;
  void** worldChrManager = nullptr;
  void** gameState = nullptr;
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

  // Creates the objects, points the static pointers at them and schedules the
  // player's arrival.
  GameWorld(StaticPointers pointers, MillisecondClock clock);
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
    std::uint8_t* chrTypeTable = nullptr;
  };
  [[nodiscard]] const Objects& objects() const { return objects_; }
  [[nodiscard]] const StaticPointers& pointers() const { return pointers_; }

 private:
  std::uint8_t* NewObject(std::size_t size);
  void LinkPlayerLocked(bool linked);
  void RegenerateLocked(double seconds);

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
};

}  // namespace testbed
