#pragma once
// The link to the game's code and data: the three anchors (addresses of the
// game's static pointers to its data manager, its world character manager and
// its game-state object), found once by signature scans. The stand-in game
// calls its static pointers by the same names; the log's "game::init" line
// calls the first two basea and baseb.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "game/guarded_memory.hpp"

namespace game {

// What the game link has seen of the game build: the main module's image
// size and time stamp, and the bits (game/signatures.hpp) of the signatures
// found so far.
struct GameBuildPicture {
  std::uint64_t imageSize = 0;
  std::uint32_t timeStamp = 0;
  std::uint32_t found = 0;
  bool operator==(const GameBuildPicture&) const = default;
};

struct Anchors {
  Address gameDataManager = 0;  // "basea" in the log
  Address worldChrManager = 0;  // "baseb" in the log
  Address gameState = 0;
};

// The bridge has one (core::BridgeRoot), tests one per stand-in world.
class GameLink {
 public:
  // Looks for the anchors until the data manager and the world character
  // manager are known; true from then on.
  // Logs the anchors on every attempt.
  bool Init();
  [[nodiscard]] bool IsReady() const { return ready_.load(std::memory_order_acquire); }
  [[nodiscard]] Anchors Current() const;
  // The game build as the last Init saw it, with CreateNpc as found since.
  [[nodiscard]] GameBuildPicture Picture() const;

  // CreateNpc's address: found by Init, or searched for again in the main
  // module now (0 when it is still not found). The spawner's way to it.
  [[nodiscard]] Address FindCreateNpc() const;

  // For hosts that know the anchors already (tests, benchmarks): sets them, and
  // the ready flag when the first two are both known.
  void Adopt(const Anchors& anchors);
  // Back to the state at load (tests).
  void Reset();

 private:
  std::mutex lock_;
  std::atomic<Address> gameDataManager_{0};
  std::atomic<Address> worldChrManager_{0};
  std::atomic<Address> gameState_{0};
  std::atomic<bool> ready_{false};
  // Searched for again by FindCreateNpc until found, from the worker only.
  mutable std::atomic<Address> createNpc_{0};
  std::atomic<std::uint64_t> imageSize_{0};
  std::atomic<std::uint32_t> timeStamp_{0};
};

}  // namespace game
