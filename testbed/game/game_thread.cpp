#include "testbed/game/game_thread.hpp"

#include <chrono>

namespace testbed {

GameThread::GameThread(GameWorld& world, std::uint64_t bootMs, std::function<void()> boot) : world_(world) {
  thread_ = std::thread([this, bootMs, boot = std::move(boot)] { Run(bootMs, boot); });
}

GameThread::~GameThread() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

void GameThread::Run(std::uint64_t bootMs, std::function<void()> boot) {
  auto start = std::chrono::steady_clock::now();
  auto next = start;
  while (!stop_.load()) {
    if (!booted_.load() && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(bootMs)) {
      if (boot) boot();
      booted_.store(true);
    }
    world_.Update();
    next += std::chrono::milliseconds(kFrameMs);
    auto now = std::chrono::steady_clock::now();
    if (next < now) next = now;  // never catch up in a burst
    std::this_thread::sleep_until(next);
  }
}

}  // namespace testbed
