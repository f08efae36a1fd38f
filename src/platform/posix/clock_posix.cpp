#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.hpp"

namespace platform {

std::uint64_t TickCount64() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

std::uint32_t TickCount32() { return static_cast<std::uint32_t>(TickCount64()); }

LocalTime Now() {
  time_t t = time(nullptr);
  tm parts{};
  localtime_r(&t, &parts);
  return LocalTime{static_cast<unsigned>(parts.tm_year + 1900), static_cast<unsigned>(parts.tm_mon + 1),
                   static_cast<unsigned>(parts.tm_mday),        static_cast<unsigned>(parts.tm_hour),
                   static_cast<unsigned>(parts.tm_min),         static_cast<unsigned>(parts.tm_sec)};
}

void SleepMs(std::uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

std::uint32_t CurrentProcessId() { return static_cast<std::uint32_t>(getpid()); }

}  // namespace platform
