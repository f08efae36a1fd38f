#pragma once
// The link to the game's code and data: the three anchors (addresses of the
// game's static pointers to its data manager, its world character manager and
// its game-state object), found once by signature scans. The stand-in game
// calls its static pointers by the same names; the log's "game::init" line
// calls the first two basea and baseb.
#include <atomic>
#include <mutex>

#include "game/guarded_memory.hpp"

namespace game {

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
};

}  // namespace game
