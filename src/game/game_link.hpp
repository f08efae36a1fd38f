#pragma once
// The link to the game's code and data: the three anchors (addresses of the
// game's static pointers to its data manager, its world character manager and
// its game-state object), found once by signature scans.
#include <atomic>
#include <mutex>

#include "game/memory.hpp"

namespace game {

struct Anchors {
  Address basea = 0;
  Address baseb = 0;
  Address gamestate = 0;
};

class GameLink {
 public:
  // Looks for the anchors until basea and baseb are known; true from then on.
  // Logs the anchors on every attempt.
  bool Init();
  [[nodiscard]] bool IsReady() const { return ready_.load(std::memory_order_acquire); }
  [[nodiscard]] Anchors Current() const;

  // For hosts that know the anchors already (tests, benchmarks): sets them, and
  // the ready flag when basea and baseb are both known.
  void Adopt(const Anchors& anchors);
  // Back to the state at load (tests).
  void Reset();

 private:
  std::mutex lock_;
  std::atomic<Address> basea_{0};
  std::atomic<Address> baseb_{0};
  std::atomic<Address> gamestate_{0};
  std::atomic<bool> ready_{false};
};

// The process's game link.
GameLink& Link();

// Initialises the process's game link; true once it is usable.
bool InitGameLink();
[[nodiscard]] bool IsGameLinkReady();
// Keeps the game offline: forces its online-mode byte back to 0 (accessors.cpp).
void OfflineGuard();

}  // namespace game
