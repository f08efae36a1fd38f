#pragma once
// The game's own thread: about 60 frames a second, and once, at the end of the
// start-up, the unpacking of the game's code.
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "testbed/game/game_world.hpp"

namespace testbed {

class GameThread {
 public:
  static constexpr std::uint32_t kFrameMs = 16;

  // boot runs once on this thread, bootMs after the start (at once for 0).
  GameThread(GameWorld& world, std::uint64_t bootMs, std::function<void()> boot);
  ~GameThread();
  GameThread(const GameThread&) = delete;
  GameThread& operator=(const GameThread&) = delete;

  // True once boot has run.
  [[nodiscard]] bool Booted() const { return booted_.load(); }

 private:
  void Run(std::uint64_t bootMs, std::function<void()> boot);

  GameWorld& world_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> booted_{false};
  std::thread thread_;
};

}  // namespace testbed
