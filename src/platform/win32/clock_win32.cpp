#include <windows.h>

#include "platform/clock.hpp"

namespace platform {

std::uint64_t TickCount64() { return GetTickCount64(); }
std::uint32_t TickCount32() { return GetTickCount(); }

LocalTime Now() {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  return LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

void SleepMs(std::uint32_t ms) { Sleep(ms); }
std::uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

}  // namespace platform
