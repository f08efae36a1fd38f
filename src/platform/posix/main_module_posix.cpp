// On Linux the main module is the PE image that the host maps and registers
// with the stand-in; page protection is mprotect's, read from the process map.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/main_module.hpp"
#include "platform/posix/standin_state.hpp"

namespace platform {
namespace {

// The protection of the mapping that holds address, as PROT_* bits; -1 when unknown.
int CurrentProtection(std::uintptr_t address) {
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return -1;
  int protection = -1;
  char line[512];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long start = 0, end = 0;
    char perms[5] = {};
    if (std::sscanf(line, "%lx-%lx %4s", &start, &end, perms) != 3) continue;
    if (address >= start && address < end) {
      protection = (perms[0] == 'r' ? PROT_READ : 0) | (perms[1] == 'w' ? PROT_WRITE : 0) |
                   (perms[2] == 'x' ? PROT_EXEC : 0);
      break;
    }
  }
  std::fclose(maps);
  return protection;
}

void PageSpan(void* address, std::size_t size, std::uintptr_t& start, std::size_t& length) {
  auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  auto begin = reinterpret_cast<std::uintptr_t>(address);
  start = begin & ~(page - 1);
  length = ((begin + size + page - 1) & ~(page - 1)) - start;
}

}  // namespace

const void* MainModuleBase() { return standin::State().MainModuleBase(); }

bool MakeWritable(void* address, std::size_t size, std::uint32_t& previous) {
  int protection = CurrentProtection(reinterpret_cast<std::uintptr_t>(address));
  if (protection < 0) return false;
  std::uintptr_t start = 0;
  std::size_t length = 0;
  PageSpan(address, size, start, length);
  if (mprotect(reinterpret_cast<void*>(start), length, PROT_READ | PROT_WRITE) != 0) return false;
  previous = static_cast<std::uint32_t>(protection);
  return true;
}

void RestoreProtection(void* address, std::size_t size, std::uint32_t previous) {
  std::uintptr_t start = 0;
  std::size_t length = 0;
  PageSpan(address, size, start, length);
  mprotect(reinterpret_cast<void*>(start), length, static_cast<int>(previous));
}

}  // namespace platform
