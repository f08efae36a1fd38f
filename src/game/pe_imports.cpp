// The import walk reads the image only through guarded reads, and only inside
// the image as its header sizes it: a table that points outside, misses its
// terminator or holds what the loader already bound in place of names ends
// the walk with "not found", never with a fault or a read elsewhere.
#include "game/pe_imports.hpp"

#include "game/guarded_memory.hpp"

namespace game {
namespace {

constexpr std::uint16_t kMzMagic = 0x5A4D;
constexpr std::uint32_t kPeMagic = 0x4550;
constexpr std::uint32_t kHeaderOffsetField = 0x3C;
constexpr std::uint32_t kImageSizeField = 0x50;        // from the PE header, 64-bit optional header
constexpr std::uint32_t kImportDirectoryField = 0x90;  // the same
constexpr std::uint32_t kDescriptorSize = 20;
constexpr std::uint64_t kOrdinalFlag = 0x8000000000000000ull;
// Longest library or function name compared; longer ones match nothing.
constexpr std::uint64_t kMaxNameLength = 512;

// The image at base with its size, read by guarded reads inside it.
class Image {
 public:
  Image(Address base, std::uint64_t size) : base_(base), size_(size) {}

  template <typename T>
  bool Read(std::uint64_t offset, T& value) const {
    return Inside(offset, sizeof(T)) && ReadValue(base_ + offset, value);
  }
  [[nodiscard]] bool Inside(std::uint64_t offset, std::uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  // Whether the terminated text at offset equals expected (without regard to
  // case when asked).
  [[nodiscard]] bool TextEquals(std::uint64_t offset, std::string_view expected, bool anyCase) const {
    if (expected.size() > kMaxNameLength) return false;
    for (std::size_t i = 0; i <= expected.size(); ++i) {
      char c = 0;
      if (!Read(offset + i, c)) return false;
      if (i == expected.size()) return c == '\0';
      if (c == '\0' || (anyCase ? Lower(c) != Lower(expected[i]) : c != expected[i])) return false;
    }
    return false;
  }
  [[nodiscard]] Address base() const { return base_; }
  [[nodiscard]] std::uint64_t size() const { return size_; }

 private:
  static char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
  Address base_;
  std::uint64_t size_;
};

// The index of functionName in the names table at names, or -1.
std::int64_t FindName(const Image& image, std::uint64_t names, std::string_view functionName) {
  // The table ends inside the image; without a terminator the walk ends there.
  for (std::uint64_t i = 0; image.Inside(names + i * 8, 8); ++i) {
    std::uint64_t entry = 0;
    if (!image.Read(names + i * 8, entry) || entry == 0) return -1;
    if ((entry & kOrdinalFlag) != 0) continue;
    // A name's offset lies in the image; anything else (an address the loader
    // already put there) means the table holds no names.
    if (entry >= image.size()) return -1;
    if (image.TextEquals(entry + 2, functionName, false)) return static_cast<std::int64_t>(i);  // after the hint
  }
  return -1;
}

}  // namespace

std::uint64_t* FindImportSlot(const void* imageBase, std::string_view moduleName, std::string_view functionName) {
  const auto base = reinterpret_cast<Address>(imageBase);
  std::uint16_t mz = 0;
  std::int32_t header = 0;
  if (base == 0 || !ReadValue(base, mz) || mz != kMzMagic || !ReadValue(base + kHeaderOffsetField, header) ||
      header < 0) {
    return nullptr;
  }
  const auto pe = static_cast<std::uint64_t>(header);
  std::uint32_t peMagic = 0, imageSize = 0, imports = 0;
  if (!ReadValue(base + pe, peMagic) || peMagic != kPeMagic || !ReadValue(base + pe + kImageSizeField, imageSize)) {
    return nullptr;
  }
  const Image image(base, imageSize);
  if (!image.Read(pe + kImportDirectoryField, imports) || imports == 0) return nullptr;

  // Descriptors run until one without a name, inside the image.
  for (std::uint64_t descriptor = imports; image.Inside(descriptor, kDescriptorSize); descriptor += kDescriptorSize) {
    std::uint32_t lookupTable = 0, name = 0, addressTable = 0;
    if (!image.Read(descriptor, lookupTable) || !image.Read(descriptor + 12, name) ||
        !image.Read(descriptor + 16, addressTable) || name == 0) {
      return nullptr;
    }
    if (!image.TextEquals(name, moduleName, true)) continue;
    // Without a lookup table, the address table names the functions until the loader binds it.
    const std::int64_t index = FindName(image, lookupTable != 0 ? lookupTable : addressTable, functionName);
    const std::uint64_t slot = addressTable + static_cast<std::uint64_t>(index) * 8;
    if (index < 0 || addressTable == 0 || !image.Inside(slot, 8)) return nullptr;
    return reinterpret_cast<std::uint64_t*>(base + slot);
  }
  return nullptr;
}

}  // namespace game
