#include "game/pe_imports.hpp"

#include <cstring>

namespace game {
namespace {

constexpr std::uint16_t kMzMagic = 0x5A4D;
constexpr std::uint32_t kPeMagic = 0x4550;
constexpr std::uint32_t kHeaderOffsetField = 0x3C;
constexpr std::uint32_t kImportDirectoryField = 0x90;  // from the PE header, 64-bit optional header
constexpr std::uint32_t kDescriptorSize = 20;
constexpr std::uint64_t kOrdinalFlag = 0x8000000000000000ull;

template <typename T>
T ReadAt(const std::uint8_t* base, std::uint64_t offset) {
  T value;
  std::memcpy(&value, base + offset, sizeof value);
  return value;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(const char* text, std::string_view expected) {
  for (char c : expected) {
    if (*text == '\0' || Lower(*text) != Lower(c)) return false;
    ++text;
  }
  return *text == '\0';
}

bool Equals(const char* text, std::string_view expected) {
  return std::strncmp(text, expected.data(), expected.size()) == 0 && text[expected.size()] == '\0';
}

}  // namespace

std::uint64_t* FindImportSlot(const void* imageBase, std::string_view moduleName, std::string_view functionName) {
  const auto* base = static_cast<const std::uint8_t*>(imageBase);
  if (base == nullptr || ReadAt<std::uint16_t>(base, 0) != kMzMagic) return nullptr;
  auto header = static_cast<std::int64_t>(ReadAt<std::int32_t>(base, kHeaderOffsetField));
  if (ReadAt<std::uint32_t>(base, static_cast<std::uint64_t>(header)) != kPeMagic) return nullptr;
  std::uint32_t imports = ReadAt<std::uint32_t>(base, static_cast<std::uint64_t>(header) + kImportDirectoryField);
  if (imports == 0 || ReadAt<std::uint32_t>(base, imports + 12) == 0) return nullptr;

  for (std::uint64_t descriptor = imports;; descriptor += kDescriptorSize) {
    std::uint32_t lookupTable = ReadAt<std::uint32_t>(base, descriptor);
    std::uint32_t name = ReadAt<std::uint32_t>(base, descriptor + 12);
    std::uint32_t addressTable = ReadAt<std::uint32_t>(base, descriptor + 16);
    if (name == 0) return nullptr;
    if (!EqualsNoCase(reinterpret_cast<const char*>(base + name), moduleName)) continue;

    std::uint32_t names = lookupTable != 0 ? lookupTable : addressTable;
    for (std::uint64_t i = 0;; ++i) {
      std::uint64_t entry = ReadAt<std::uint64_t>(base, names + i * 8);
      if (entry == 0) return nullptr;
      if ((entry & kOrdinalFlag) != 0) continue;
      const char* function = reinterpret_cast<const char*>(base + (entry & 0xFFFFFFFFull) + 2);  // after the hint
      if (Equals(function, functionName)) {
        return reinterpret_cast<std::uint64_t*>(const_cast<std::uint8_t*>(base) + addressTable + i * 8);
      }
    }
  }
}

}  // namespace game
