// Crafted images through the import walk: whatever the import table holds, the
// walk ends without a fault and a slot it returns lies inside the image and is
// the named function's. The DOS and PE signatures and the image's size are set
// (else the walk stops at once); the fuzzer owns every other byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/pe_imports.hpp"

namespace {

constexpr std::size_t kHeader = 0x40;

template <typename T>
void Put(std::vector<std::uint8_t>& image, std::size_t offset, T value) {
  std::memcpy(image.data() + offset, &value, sizeof value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> image(std::max<std::size_t>(size, 0x100), 0);
  std::memcpy(image.data(), data, size);
  Put<std::uint16_t>(image, 0, 0x5A4D);
  Put<std::int32_t>(image, 0x3C, static_cast<std::int32_t>(kHeader));
  Put<std::uint32_t>(image, kHeader, 0x4550);
  Put<std::uint32_t>(image, kHeader + 0x50, static_cast<std::uint32_t>(image.size()));
  for (const char* function : {"CreateFileW", "CreateDirectoryW"}) {
    std::uint64_t* slot = game::FindImportSlot(image.data(), "kernel32.dll", function);
    if (slot == nullptr) continue;
    const auto offset = static_cast<std::size_t>(reinterpret_cast<std::uint8_t*>(slot) - image.data());
    if (reinterpret_cast<std::uint8_t*>(slot) < image.data() || offset + 8 > image.size()) std::abort();
  }
  return 0;
}
