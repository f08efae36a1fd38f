/*
 * Screens out null addresses, null buffers and zero lengths, then hands both directions to the
 * same platform copy, with the game's address as source for reads and as destination for writes.
 */
#include "game/guarded_memory.hpp"

#include "platform/process_memory.hpp"

namespace game {

bool ReadMemory(Address address, void* destination, std::size_t length) {
  if (address == 0 || destination == nullptr || length == 0) return false;
  return platform::GuardedCopy(destination, reinterpret_cast<const void*>(address), length);
}

bool WriteMemory(Address address, const void* source, std::size_t length) {
  if (address == 0 || source == nullptr || length == 0) return false;
  return platform::GuardedCopy(reinterpret_cast<void*>(address), source, length);
}

}  // namespace game
