#pragma once
// The worker's clock: read once at the start of each cycle, in whole
// milliseconds since the bridge started, and the same for everything in that
// cycle (the classification's streak and settle times, the timed effects'
// pass). The session recording stamps each cycle with this reading, so that a
// replay of the session runs on the very times the bridge saw.
#include <chrono>
#include <cstdint>

namespace core {

class CycleClock {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;
  void Set(std::int64_t elapsedMs) { now_ = SteadyTime{} + std::chrono::milliseconds(elapsedMs); }
  [[nodiscard]] SteadyTime Now() const { return now_; }

 private:
  SteadyTime now_{};
};

}  // namespace core
