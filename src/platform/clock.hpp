#pragma once
// Time, sleeping and the process id, as the bridge needs them.
#include <cstdint>

namespace platform {

// Milliseconds since an unspecified start, monotonic (the platform's tick count).
[[nodiscard]] std::uint64_t TickCount64();
// The same tick count cut to 32 bits; wraps after about 49.7 days.
[[nodiscard]] std::uint32_t TickCount32();

struct LocalTime {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
[[nodiscard]] LocalTime Now();

void SleepMs(std::uint32_t ms);
[[nodiscard]] std::uint32_t CurrentProcessId();

}  // namespace platform
