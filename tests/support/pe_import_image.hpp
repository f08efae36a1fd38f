#pragma once
// Builds small 64-bit PE images in memory with an import table, for tests of
// the import walk: libraries, each with functions by name or by ordinal.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testing_support {

struct ImportedFunction {
  std::string name;       // empty: imported by ordinal
  std::uint16_t ordinal = 0;
  std::uint64_t address = 0;  // what the loader put into the address table
};

struct ImportedLibrary {
  std::string name;
  std::vector<ImportedFunction> functions;
  bool withLookupTable = true;  // false: only the address table names the functions
};

class PeImportImage {
 public:
  explicit PeImportImage(const std::vector<ImportedLibrary>& libraries) : bytes_(0x4000, 0) {
    Put<std::uint16_t>(0, 0x5A4D);
    Put<std::int32_t>(0x3C, kHeader);
    Put<std::uint32_t>(kHeader, 0x4550);
    Put<std::uint32_t>(kHeader + 0x50, static_cast<std::uint32_t>(bytes_.size()));  // the image's size
    std::uint32_t descriptors = 0x200;
    std::uint32_t cursor = descriptors + static_cast<std::uint32_t>(libraries.size() + 1) * 20;
    if (!libraries.empty()) Put<std::uint32_t>(kHeader + 0x90, descriptors);
    for (std::size_t l = 0; l < libraries.size(); ++l) {
      const ImportedLibrary& lib = libraries[l];
      std::uint32_t name = cursor;
      cursor = PutString(cursor, lib.name);
      std::uint32_t lookup = Align(cursor);
      std::uint32_t address = lookup + static_cast<std::uint32_t>(lib.functions.size() + 1) * 8;
      cursor = address + static_cast<std::uint32_t>(lib.functions.size() + 1) * 8;
      for (std::size_t f = 0; f < lib.functions.size(); ++f) {
        const ImportedFunction& fn = lib.functions[f];
        std::uint64_t entry = 0;
        if (fn.name.empty()) {
          entry = 0x8000000000000000ull | fn.ordinal;
        } else {
          entry = cursor;
          Put<std::uint16_t>(cursor, 0);
          cursor = PutString(cursor + 2, fn.name);
        }
        Put<std::uint64_t>(lookup + f * 8, entry);
        // Without a lookup table the address table still holds names (an unbound image).
        Put<std::uint64_t>(address + f * 8, lib.withLookupTable ? fn.address : entry);
      }
      std::uint32_t d = descriptors + static_cast<std::uint32_t>(l) * 20;
      Put<std::uint32_t>(d, lib.withLookupTable ? lookup : 0);
      Put<std::uint32_t>(d + 12, name);
      Put<std::uint32_t>(d + 16, address);
      cursor = Align(cursor);
    }
  }

  [[nodiscard]] const void* base() const { return bytes_.data(); }
  [[nodiscard]] std::uint64_t* At(std::uint64_t offset) {
    return reinterpret_cast<std::uint64_t*>(bytes_.data() + offset);
  }
  [[nodiscard]] std::uint64_t OffsetOf(const void* p) const {
    return static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(p) - bytes_.data());
  }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  static constexpr std::int32_t kHeader = 0x80;
  template <typename T>
  void Put(std::uint64_t offset, T value) {
    std::memcpy(bytes_.data() + offset, &value, sizeof value);
  }
  std::uint32_t PutString(std::uint32_t at, const std::string& text) {
    std::memcpy(bytes_.data() + at, text.c_str(), text.size() + 1);
    return at + static_cast<std::uint32_t>(text.size()) + 1;
  }
  static std::uint32_t Align(std::uint32_t v) { return (v + 7u) & ~7u; }

  std::vector<std::uint8_t> bytes_;
};

}  // namespace testing_support
