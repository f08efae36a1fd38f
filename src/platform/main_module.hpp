#pragma once
// The host process's main module (the game's executable image) and the page
// protection of its memory.
#include <cstddef>
#include <cstdint>

namespace platform {

// Base address of the main module's image; null when there is none.
[[nodiscard]] const void* MainModuleBase();

// Makes [address, address + size) readable and writable; previous receives the
// protection to give back to RestoreProtection.
[[nodiscard]] bool MakeWritable(void* address, std::size_t size, std::uint32_t& previous);
void RestoreProtection(void* address, std::size_t size, std::uint32_t previous);

}  // namespace platform
