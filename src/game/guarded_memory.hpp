#pragma once
// Guarded access to the game's memory: every read and write of a game value
// goes through these, and a bad address is a false result, never a fault.
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace game {

using Address = std::uintptr_t;

// False on a null address, a null buffer, a zero length or any access fault;
// a copy that faults part-way leaves the bytes before the fault copied.
[[nodiscard]] bool ReadMemory(Address address, void* destination, std::size_t length);
[[nodiscard]] bool WriteMemory(Address address, const void* source, std::size_t length);

// One value of a plain type, read or written with a single guarded copy.
template <typename T>
[[nodiscard]] bool ReadValue(Address address, T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  return ReadMemory(address, &value, sizeof(T));
}

template <typename T>
[[nodiscard]] bool WriteValue(Address address, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  return WriteMemory(address, &value, sizeof(T));
}

}  // namespace game
