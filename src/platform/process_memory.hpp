#pragma once
// The host process's memory as the game link needs it: a copy that never
// faults, a call into the game's code that never takes the process down, the
// region that holds an address, and the main module's base.
#include <cstddef>
#include <cstdint>

namespace platform {

// Copies length bytes from source to destination. False when any byte of either
// side cannot be accessed; the bytes copied before the fault stay in place. Never
// raises and never ends the process, whatever the addresses. 1, 2, 4 and 8 bytes
// are copied with one access each (not torn by a concurrent writer).
[[nodiscard]] bool GuardedCopy(void* destination, const void* source, std::size_t length);

// Calls the function at address function with the arguments first and second in
// the Windows x64 calling convention, on every platform (the game's code is
// Windows code), and ignores its result. False when the address is 0 or when
// anything faulted on this thread during the call: the fault ends the call
// there, the registers the convention preserves are restored, and the caller
// goes on. True when the function returned.
[[nodiscard]] bool GuardedCall(std::uintptr_t function, std::uint64_t first, std::uint64_t second);

// Region states and protections, in the numbers of the Windows memory manager.
inline constexpr std::uint32_t kMemCommit = 0x1000;
inline constexpr std::uint32_t kMemReserve = 0x2000;
inline constexpr std::uint32_t kMemFree = 0x10000;

inline constexpr std::uint32_t kPageNoAccess = 0x01;
inline constexpr std::uint32_t kPageReadOnly = 0x02;
inline constexpr std::uint32_t kPageReadWrite = 0x04;
inline constexpr std::uint32_t kPageWriteCopy = 0x08;
inline constexpr std::uint32_t kPageExecute = 0x10;
inline constexpr std::uint32_t kPageExecuteRead = 0x20;
inline constexpr std::uint32_t kPageExecuteReadWrite = 0x40;
inline constexpr std::uint32_t kPageExecuteWriteCopy = 0x80;
inline constexpr std::uint32_t kPageGuard = 0x100;
inline constexpr std::uint32_t kPageAnyExecute = 0xF0;

// A run of pages with the same state and protection.
struct MemoryRegion {
  std::uintptr_t base = 0;
  std::uint64_t size = 0;
  std::uint32_t state = 0;
  std::uint32_t protect = 0;
};

// The region that contains address (from the page of address to the region's
// end). False when the address is outside what the process can map.
[[nodiscard]] bool QueryMemoryRegion(std::uintptr_t address, MemoryRegion& region);

// Base address of the process's main executable image; 0 when there is none.
[[nodiscard]] std::uintptr_t MainModuleBase();

// Makes [address, address + size) readable and writable, and keeps it
// executable when it was (a page of an image's import table may hold code
// too); previous receives the protection (one of the numbers above) to hand
// back to RestoreProtection.
[[nodiscard]] bool MakeWritable(void* address, std::size_t size, std::uint32_t& previous);
void RestoreProtection(void* address, std::size_t size, std::uint32_t previous);

// Windows: removes the fault guard (of copies and calls) before the library's
// code goes away.
void ReleaseMemoryGuard();

}  // namespace platform
