#include <windows.h>

#include "platform/main_module.hpp"

namespace platform {

const void* MainModuleBase() { return GetModuleHandleW(nullptr); }

bool MakeWritable(void* address, std::size_t size, std::uint32_t& previous) {
  DWORD old = 0;
  if (!VirtualProtect(address, size, PAGE_READWRITE, &old)) return false;
  previous = old;
  return true;
}

void RestoreProtection(void* address, std::size_t size, std::uint32_t previous) {
  DWORD ignored = 0;
  VirtualProtect(address, size, previous, &ignored);
}

}  // namespace platform
